// The feedback widgets on the manual clock: success and error toasts, the
// plain notice, the dot spinner and the empty-list placeholder.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ScreenRenderer.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/DefaultView.h"
#include "sdk/view/KVProgressHUD.h"
#include "sdk/view/KVViewSetUp.h"
#include "sdk/view/KVprogressDP.h"
#include "sdk/view/KavHUD.h"
#include "tests/support/TestBundle.h"
#include "tests/ui/UiFixture.h"

namespace {

// Fixture for tests that inspect the key window. The base SetUp has to run before keyWindow() is
// asked for. The fixture keeps its own reference to the window, so huds() still works after a test
// has reset the application.
class WidgetTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window_ = keyWindow();
    }
    void TearDown() override {
        UiTest::TearDown();
        KVAlerterView::distroyInstance();
    }
    // Collects the toasts among the window's direct subviews, in subview order. The list is built
    // anew on each call, so ask again after advancing the clock.
    std::vector<std::shared_ptr<KVProgressHUD>> huds() const {
        std::vector<std::shared_ptr<KVProgressHUD>> out;
        for (const auto& v : window_->subviews())
            if (auto h = std::dynamic_pointer_cast<KVProgressHUD>(v)) out.push_back(h);
        return out;
    }

    testsupport::TestBundle bundle_;
    std::shared_ptr<ui::Window> window_;
};

// ---- toasts -------------------------------------------------------------------

struct ToastCase {
    const char* name;
    void (*show)(const std::optional<std::string>&);
    const char* image;
};

TEST_F(WidgetTest, ToastShowsTextAndImageInADarkSquareForOneAndAHalfSeconds) {
    const std::vector<ToastCase> cases = {
        {"success", &KavHUD::showSuccessWithStr, "HUD_success"},
        {"error", &KavHUD::showErrorWithStr, "HUD_error"},
    };
    // Both rows run on the same window. The first toast has to be gone by the end of its row, or
    // the count of one would fail in the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(std::string("支付失败"));
        auto shown = huds();
        ASSERT_EQ(shown.size(), 1u);
        auto hud = shown[0];
        EXPECT_EQ(hud->frame(), window_->bounds());
        EXPECT_EQ(hud->style(), KVProgressHUD::Style::Dark);
        EXPECT_EQ(hud->label().text(), "支付失败");
        EXPECT_FALSE(hud->label().isHidden());

        auto indicator = std::dynamic_pointer_cast<ui::ImageView>(hud->indicatorView());
        ASSERT_TRUE(indicator);
        ASSERT_TRUE(indicator->image());
        // The image is recognised by its size and by its label containing the file name, not by
        // being the same object.
        EXPECT_EQ(indicator->image()->size(), ui::Image::named(getImagePath(c.image))->size());
        EXPECT_NE(indicator->image()->label().find(c.image), std::string::npos);

        // Square bezel in the middle of the window, holding indicator over text.
        auto bezel = hud->bezel()->frame();
        EXPECT_EQ(bezel.width(), bezel.height());
        EXPECT_EQ(bezel.center(), window_->bounds().center());
        EXPECT_TRUE(indicator->isDescendantOf(hud->bezel().get()));
        EXPECT_LT(indicator->frame().maxY(), hud->label().frame().minY());
        EXPECT_NE(ui::ScreenRenderer::render().find("支付失败"), std::string::npos);

        // The two steps bracket the limit: at 1.49 seconds the toast is still there, at 1.51 it
        // has gone.
        advance(1.49);
        EXPECT_EQ(huds().size(), 1u);
        advance(0.02);
        EXPECT_TRUE(huds().empty());
        EXPECT_EQ(ui::ScreenRenderer::render().find("支付失败"), std::string::npos);
    }
}

TEST_F(WidgetTest, ToastsOverlapAndEachKeepsItsOwnTime) {
    KavHUD::showSuccessWithStr(std::string("支付成功"));
    advance(1.0);
    KavHUD::showErrorWithStr(std::string("网络错误"));
    ASSERT_EQ(huds().size(), 2u);
    advance(0.6);
    ASSERT_EQ(huds().size(), 1u);
    EXPECT_EQ(huds()[0]->label().text(), "网络错误");
    advance(1.0);
    EXPECT_TRUE(huds().empty());
}

TEST_F(WidgetTest, ToastWithoutKeyWindowShowsNothing) {
    // Takes the key window away from the application; the fixture's reference keeps the view
    // itself alive for huds().
    ui::Application::shared().resetForTesting();
    KavHUD::showErrorWithStr(std::string("x"));
    EXPECT_TRUE(huds().empty());
    // Runs the clock past the lifetime of a toast, so that anything scheduled in spite of the
    // missing window would fire within this test.
    advance(2);
}

// showmessage goes through an alert rather than a KVProgressHUD, so the test looks at topAlert()
// and expects no toast in the window.
TEST_F(WidgetTest, MessageIsTheButtonlessNoticeForOneSecond) {
    KavHUD::showmessage(std::string("复制成功"));
    auto alert = ui::Application::shared().topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "复制成功");
    EXPECT_EQ(alert->numberOfButtons(), 0);
    EXPECT_TRUE(huds().empty());
    advance(0.99);
    EXPECT_TRUE(ui::Application::shared().topAlert());
    advance(0.02);
    EXPECT_FALSE(ui::Application::shared().topAlert());
}

// ---- dot spinner ------------------------------------------------------------------

class SpinnerTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The geometry checked below follows from this size: the centre is (72, 42.5) and the
        // bottom edge is at 85.
        spinner_ = KVprogressDP::create({0, 0, 144, 85});
        window_->addSubview(spinner_);
    }
    void TearDown() override {
        // Dismissing stops the timer, which would otherwise keep the spinner alive. The pointer
        // must not be null here, so a test that resets spinner_ has to create another before it
        // ends.
        spinner_->dismiss();
        WidgetTest::TearDown();
    }
    std::shared_ptr<KVprogressDP> spinner_;
};

TEST_F(SpinnerTest, RingOfNineDotsOnACircleInvisibleUntilShown) {
    auto ring = spinner_->replayer();
    auto dot = spinner_->dotLayer();
    ASSERT_TRUE(ring);
    ASSERT_TRUE(dot);
    ASSERT_EQ(spinner_->layer().sublayers().size(), 1u);
    EXPECT_EQ(spinner_->layer().sublayers()[0], ring);
    ASSERT_EQ(ring->sublayers().size(), 1u);
    EXPECT_EQ(ring->sublayers()[0], dot);

    EXPECT_EQ(ring->frame(), (ui::Rect{0, 0, 144, 85}));
    EXPECT_EQ(ring->instanceCount(), 9);
    // A ninth of a turn, 40 degrees, between one copy and the next.
    EXPECT_TRUE(ring->instanceTransform().nearlyEquals(ui::AffineTransform::rotation(2 * std::numbers::pi / 9)));
    // Nine delays of 1/9 second add up to the one-second pulse, so the copies are spread evenly
    // over a whole pulse.
    EXPECT_DOUBLE_EQ(ring->instanceDelay(), 1.0 / 9);

    EXPECT_EQ(dot->bounds(), (ui::Rect{0, 0, 13, 13}));
    // Half of the 13-point side, which makes the square layer a circle.
    EXPECT_EQ(dot->cornerRadius(), 6.5);
    EXPECT_TRUE(dot->masksToBounds());
    EXPECT_EQ(dot->backgroundColor(), ui::Color::grayColor());
    // Scaled to nothing, the dot stays invisible until an animation drives its scale.
    EXPECT_TRUE(dot->transform().nearlyEquals(ui::AffineTransform::scale(0, 0)));
    EXPECT_TRUE(dot->animationKeys().empty());

    // Every copy sits on the circle of radius 32.5 around (72, 42.5), a ninth
    // of a turn from the one before.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        auto p = ring->instancePosition(dot->position(), i);
        EXPECT_NEAR(ui::distance(p, {72, 42.5}), 32.5, 1e-9);
        // Angles are measured from the top of the circle, the point (72, 10), where copy 0 sits.
        // In coordinates with y pointing down, growing angles run clockwise.
        double angle = std::atan2(p.y - 42.5, p.x - 72) - std::atan2(-32.5, 0);
        double expected = 2 * std::numbers::pi * i / 9;
        // atan2 jumps by a full turn at ±π, and the remainder removes that. Copy 7 should be at
        // 280 degrees but is measured as -170 + 90 = -80; the difference of -360 folds to 0.
        EXPECT_NEAR(std::remainder(angle - expected, 2 * std::numbers::pi), 0, 1e-9);
    }
}

TEST_F(SpinnerTest, ShowPulsesTheDotAndCaptionCountsDown) {
    spinner_->showWithTitle("正在登陆");
    auto dot = spinner_->dotLayer();
    ASSERT_TRUE(dot);
    auto keys = dot->animationKeys();
    ASSERT_EQ(keys.size(), 1u);
    auto pulse = dot->animationForKey(keys[0]);
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->keyPath, "transform.scale");
    EXPECT_EQ(pulse->fromValue, 1);
    EXPECT_EQ(pulse->toValue, 0);
    EXPECT_EQ(pulse->duration, 1.0);
    EXPECT_EQ(pulse->timingFunction, "easeInEaseOut");
    // So large a count that the pulse in effect repeats until the animation is removed.
    EXPECT_EQ(pulse->repeatCount, FLT_MAX);

    auto caption = spinner_->label();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->superview(), spinner_);
    // Eight points below the spinner's bottom edge at 85, so the caption lies outside the
    // spinner's own bounds.
    EXPECT_EQ(caption->frame().y(), 93);
    EXPECT_EQ(caption->center().x, 72);
    EXPECT_EQ(caption->font(), ui::Font::systemFont(15));
    EXPECT_EQ(caption->textColor(), ui::Color::grayColor());

    // The seconds are increments, so the checks fall at 0, 0.2, 0.4, 0.6, 0.8 and 1.0 seconds.
    // Three dots still stand at 0.2; then come two, one and three again. The caption is never seen
    // without a dot.
    const std::vector<std::pair<double, std::string>> steps = {
        {0.0, "正在登陆..."}, {0.2, "正在登陆..."}, {0.2, "正在登陆.."},
        {0.2, "正在登陆."},   {0.2, "正在登陆..."}, {0.2, "正在登陆.."},
    };
    for (const auto& [seconds, text] : steps) {
        advance(seconds);
        EXPECT_EQ(caption->text(), text);
    }
}

TEST_F(SpinnerTest, DismissRemovesRingCaptionAndTimerOnce) {
    spinner_->showWithTitle("正在登陆");
    // Holding the caption here keeps it readable after dismiss() has taken it out of the spinner.
    auto caption = spinner_->label();
    ASSERT_TRUE(caption);
    advance(0.4);
    EXPECT_EQ(caption->text(), "正在登陆..");

    std::weak_ptr<KVprogressDP> weakSpinner = spinner_;
    spinner_->dismiss();
    EXPECT_TRUE(spinner_->layer().sublayers().empty());
    EXPECT_FALSE(spinner_->replayer());
    EXPECT_FALSE(spinner_->dotLayer());
    EXPECT_FALSE(caption->superview());
    EXPECT_FALSE(spinner_->timer());
    // A second is enough for several countdown steps, so an unchanged text shows that the timer
    // has stopped.
    advance(1);
    EXPECT_EQ(caption->text(), "正在登陆..");

    spinner_->dismiss();  // nothing left to do
    // The stopped timer no longer holds the spinner.
    spinner_->removeFromSuperview();
    spinner_.reset();
    // With the superview's and the fixture's references gone, a spinner still alive would mean
    // that something else holds it.
    EXPECT_FALSE(weakSpinner.lock());
    // TearDown calls dismiss() through this pointer, so it needs a spinner again.
    spinner_ = KVprogressDP::create({0, 0, 144, 85});
}

TEST_F(SpinnerTest, ShowAgainAfterDismissGivesCaptionButNoDots) {
    spinner_->showWithTitle("正在注册");
    spinner_->dismiss();
    spinner_->showWithTitle("正在登陆");
    // The ring exists from creation, before any show. dismiss() removes it and showWithTitle()
    // does not build another, so a dismissed spinner comes back with its caption only.
    EXPECT_TRUE(spinner_->layer().sublayers().empty());
    auto caption = spinner_->label();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), "正在登陆...");
    // The new countdown starts from three dots and reaches two after 0.4 seconds, as on a first
    // show.
    advance(0.4);
    EXPECT_EQ(caption->text(), "正在登陆..");
}

TEST_F(SpinnerTest, ShowTwiceKeepsOneCaptionAndOneTimerThatDismissStops) {
    spinner_->showWithTitle("正在注册");
    auto first = spinner_->label();
    spinner_->showWithTitle("正在登陆");
    // The second show takes the old caption out before adding its own, which leaves a single
    // subview.
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(spinner_->subviews().size(), 1u);
    advance(0.4);
    EXPECT_EQ(spinner_->label()->text(), "正在登陆..");

    std::weak_ptr<KVprogressDP> weakSpinner = spinner_;
    spinner_->dismiss();
    // Counting on the run loop also catches a timer from the first show that the spinner no longer
    // refers to.
    EXPECT_EQ(foundation::RunLoop::main().pendingTimerCount(), 0u);
    // No timer is left to hold the spinner.
    spinner_->removeFromSuperview();
    spinner_.reset();
    EXPECT_FALSE(weakSpinner.lock());
    spinner_ = KVprogressDP::create({0, 0, 144, 85});
}

// ---- empty placeholder ---------------------------------------------------------------

TEST_F(WidgetTest, PlaceholderFromTheSdkBundleShowsImageAndText) {
    EXPECT_FALSE(DefaultView::defaultView());  // no nib known yet

    KVViewSetUp();  // the view layer registers its nibs
    auto placeholder = DefaultView::defaultView();
    // The cast checks that the root view of the nib really is a DefaultView.
    ASSERT_TRUE(std::dynamic_pointer_cast<DefaultView>(placeholder));
    EXPECT_NE(placeholder, DefaultView::defaultView());  // a fresh view each time

    auto list = ui::View::create({0, 0, 375, 600});
    window_->addSubview(list);
    // Tag 1001 marks the placeholder itself within the list; tags 1 and 2 belong to the image and
    // the label inside it.
    placeholder->setTag(1001);
    list->addSubview(placeholder);
    ASSERT_EQ(list->viewWithTag(1001), placeholder);

    auto image = std::dynamic_pointer_cast<ui::ImageView>(placeholder->viewWithTag(1));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->image());
    auto label = std::dynamic_pointer_cast<ui::Label>(placeholder->viewWithTag(2));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "暂无记录");
    // The renderer puts a label's text in quotes, so this search matches the whole text and not
    // just a part of a longer one.
    EXPECT_NE(ui::ScreenRenderer::render().find("\"暂无记录\""), std::string::npos);
}

}  // namespace
