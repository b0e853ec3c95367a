// The base screen inside the SDK's navigation controller: its back arrow,
// title view, title label, bar hiding and keyboard dismissal, driven with
// simulated touches and typing on the manual clock.
#include <gtest/gtest.h>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Input.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "sdk/view/KVBASENav.h"
#include "sdk/view/KVBASEVC.h"
#include "tests/support/TestBundle.h"
#include "tests/ui/UiFixture.h"

namespace {

class BaseScreenTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui::BarButtonItem::resetAppearance();
        window_ = keyWindow();
        presenter_ = ui::ViewController::create();
        window_->setRootViewController(presenter_);
    }
    void TearDown() override {
        UiTest::TearDown();
        ui::BarButtonItem::resetAppearance();
    }

    // Presents `root` in a new KVBASENav, as the SDK presents its screens.
    std::shared_ptr<KVBASENav> present(const std::shared_ptr<KVBASEVC>& root) {
        auto nav = KVBASENav::create(root);
        presenter_->presentViewController(nav, true);
        advance(1);
        return nav;
    }
    // The back arrow: the button inside the left item's container.
    static std::shared_ptr<ui::Button> backButton(KVBASEVC& screen) {
        const auto& item = screen.navigationItem().leftBarButtonItem();
        if (!item || !item->customView() || item->customView()->subviews().empty()) return nullptr;
        return std::dynamic_pointer_cast<ui::Button>(item->customView()->subviews().front());
    }
    static bool barShows(ui::NavigationController& nav, const ui::ViewRef& view) {
        return view && view->superview() == nav.navigationBar();
    }

    testsupport::TestBundle bundle_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> presenter_;
};

TEST_F(BaseScreenTest, BackItemIsTheArrowImageInItsContainer) {
    auto screen = KVBASEVC::create();
    auto nav = present(screen);

    const auto& item = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    EXPECT_EQ(item->customView()->bounds().size, (ui::Size{70, 30}));
    EXPECT_EQ(item->customView()->backgroundColor(), ui::Color::clearColor());
    auto back = backButton(*screen);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame(), ui::Rect(0, 7, 45, 16));
    ASSERT_TRUE(back->backgroundImageForState(ui::ControlStateNormal));
    EXPECT_EQ(back->backgroundImageForState(ui::ControlStateNormal)->label(), "KVBSNAV_backArrow");
    EXPECT_TRUE(barShows(*nav, item->customView()));
}

// The arrow of the root screen closes the whole navigation controller; on a
// pushed screen it pops one level. Either way the arrow and the title view
// leave the bar at once, before the screen has gone.
TEST_F(BaseScreenTest, BackArrowPopsOrClosesAtTheRoot) {
    struct Case {
        int pushed;
        bool closes;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.pushed);
        auto root = KVBASEVC::create();
        auto nav = present(root);
        auto top = root;
        for (int i = 0; i < c.pushed; ++i) {
            top = KVBASEVC::create();
            nav->pushViewController(top, false);
        }
        advance(1);
        top->SetBarTitleViewWithTitle("充值记录", nullptr);
        auto titleView = nav->navigationBar()->viewWithTag(KVBarTitleViewTag);
        ASSERT_TRUE(titleView);

        auto back = backButton(*top);
        ASSERT_TRUE(back);
        ASSERT_EQ(ui::Input::tap(back), back);

        EXPECT_FALSE(titleView->superview());
        EXPECT_FALSE(nav->navigationBar()->viewWithTag(KVBarTitleViewTag));
        const auto& left = top->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(left && left->customView());
        EXPECT_TRUE(left->customView()->subviews().empty());
        EXPECT_EQ(left->customView()->bounds().size, (ui::Size{0, 0}));
        advance(1);
        if (c.closes) {
            EXPECT_FALSE(presenter_->presentedViewController());
            EXPECT_FALSE(nav->view()->window());
            EXPECT_EQ(nav->viewControllers().size(), 1u);
        } else {
            EXPECT_EQ(presenter_->presentedViewController(), nav);
            EXPECT_EQ(nav->viewControllers().size(), static_cast<std::size_t>(c.pushed));
            EXPECT_NE(nav->topViewController(), top);
            // The screen below keeps its own arrow.
            auto below = std::static_pointer_cast<KVBASEVC>(nav->topViewController());
            EXPECT_TRUE(backButton(*below));
        }
        if (presenter_->presentedViewController()) presenter_->dismissViewController(false);
        advance(1);
    }
}

TEST_F(BaseScreenTest, PopActionWithoutNavigationControllerOnlyHidesTheArrow) {
    auto screen = KVBASEVC::create();
    window_->setRootViewController(screen);
    advance(1);
    screen->popAction();
    advance(1);
    EXPECT_FALSE(backButton(*screen));
    EXPECT_EQ(window_->rootViewController(), screen);
    EXPECT_TRUE(screen->view()->window());
}

TEST_F(BaseScreenTest, TitleViewIsImageBesideBoldWhiteTitleCentredOnTheBar) {
    auto screen = KVBASEVC::create();
    auto nav = present(screen);
    auto image = ui::Image::filled(ui::Color::redColor(), ui::Size{16, 16});
    screen->SetBarTitleViewWithTitle("支付中心", image);

    auto titleView = nav->navigationBar()->viewWithTag(KVBarTitleViewTag);
    ASSERT_TRUE(titleView);
    EXPECT_EQ(titleView, screen->navigationItem().titleView());
    EXPECT_EQ(titleView->bounds().size, (ui::Size{120, 30}));
    ui::Rect bar = nav->navigationBar()->bounds();
    EXPECT_EQ(titleView->center(), (ui::Point{bar.size.width / 2, bar.size.height / 2}));
    EXPECT_EQ(titleView->backgroundColor(), ui::Color::clearColor());

    ASSERT_EQ(titleView->subviews().size(), 2u);
    auto label = std::dynamic_pointer_cast<ui::Label>(titleView->subviews()[0]);
    auto imageView = std::dynamic_pointer_cast<ui::ImageView>(titleView->subviews()[1]);
    ASSERT_TRUE(label && imageView);
    EXPECT_EQ(label->frame(), ui::Rect(25, 0, 95, 30));
    EXPECT_EQ(label->text(), "支付中心");
    EXPECT_EQ(label->font(), ui::Font::boldSystemFont(20));
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(label->textColor(), ui::Color::whiteColor());
    EXPECT_EQ(imageView->frame(), ui::Rect(0, 5, 20, 20));
    EXPECT_EQ(imageView->image(), image);
}

// setTitle shows the text in the label made at the last appearance; before
// the first appearance there is none, and a later appearance makes a new label
// while the bar keeps the earlier one until the next setTitle.
TEST_F(BaseScreenTest, SetTitleShowsTheLabelOfTheLastAppearance) {
    auto screen = KVBASEVC::create();
    screen->setTitle("早");
    EXPECT_FALSE(screen->titlelable());
    EXPECT_FALSE(screen->navigationItem().titleView());

    auto nav = present(screen);
    screen->setTitle("用户中心");
    auto first = screen->titlelable();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "用户中心");
    EXPECT_EQ(first->bounds().size, (ui::Size{80, 22}));
    EXPECT_EQ(first->font(), ui::Font::boldSystemFont(20));
    EXPECT_EQ(first->textColor(), ui::Color::whiteColor());
    EXPECT_EQ(first->textAlignment(), ui::TextAlignment::Center);
    EXPECT_TRUE(barShows(*nav, first));
    // The title is not passed on to the platform's own title.
    EXPECT_FALSE(screen->title());
    EXPECT_FALSE(screen->navigationItem().title());

    nav->pushViewController(KVBASEVC::create(), false);
    advance(1);
    nav->popViewController(false);
    advance(1);
    ASSERT_TRUE(screen->titlelable());
    EXPECT_NE(screen->titlelable(), first);
    EXPECT_FALSE(screen->titlelable()->text());
    EXPECT_TRUE(barShows(*nav, first));
    EXPECT_EQ(first->text(), "用户中心");

    screen->setTitle("礼包");
    EXPECT_TRUE(barShows(*nav, screen->titlelable()));
    EXPECT_EQ(screen->titlelable()->text(), "礼包");
    EXPECT_EQ(first->text(), "用户中心");
    EXPECT_FALSE(first->superview());
}

TEST_F(BaseScreenTest, HiddenNavBarHidesAndShowsTheBar) {
    auto screen = KVBASEVC::create();
    auto nav = present(screen);
    for (bool hidden : {true, false}) {
        screen->hiddenNavBar(hidden);
        EXPECT_EQ(nav->isNavigationBarHidden(), hidden);
        EXPECT_EQ(nav->navigationBar()->isHidden(), hidden);
    }
}

// A text field whose delegate is the screen: other keys edit, the return key
// closes the keyboard without a line break, and a touch on the screen's
// background closes it too.
TEST_F(BaseScreenTest, KeyboardClosesOnReturnOrBackgroundTouch) {
    enum class End { ReturnKey, BackgroundTap };
    for (End end : {End::ReturnKey, End::BackgroundTap}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto screen = KVBASEVC::create();
        auto nav = present(screen);
        auto field = ui::TextField::create(ui::Rect(20, 200, 200, 40));
        field->setDelegate(screen);
        screen->view()->addSubview(field);

        ui::Input::tap(field);
        ASSERT_TRUE(field->isEditing());
        EXPECT_TRUE(ui::Input::type("ab1"));
        EXPECT_EQ(field->text(), "ab1");
        EXPECT_TRUE(field->isEditing());

        if (end == End::ReturnKey)
            EXPECT_TRUE(ui::Input::pressReturn());
        else
            EXPECT_EQ(ui::Input::tap(ui::Point{300, 500}), screen->view());
        EXPECT_FALSE(field->isEditing());
        EXPECT_FALSE(ui::Application::shared().firstResponder());
        EXPECT_EQ(field->text(), "ab1");
        // The screen is still there and the field can be edited again.
        EXPECT_EQ(presenter_->presentedViewController(), nav);
        ui::Input::tap(field);
        EXPECT_TRUE(field->isEditing());
        presenter_->dismissViewController(false);
        advance(1);
    }
}

}  // namespace
