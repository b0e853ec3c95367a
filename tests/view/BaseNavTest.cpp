// The SDK's navigation controller: its bar settings, the application-wide
// white bar-item titles, and the full-screen back swipe with the rule of
// when it may begin.
#include <gtest/gtest.h>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "sdk/view/KVBASENav.h"
#include "tests/ui/UiFixture.h"

namespace {

class BaseNavTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui::BarButtonItem::resetAppearance();
        window_ = keyWindow();
    }
    void TearDown() override {
        UiTest::TearDown();
        ui::BarButtonItem::resetAppearance();
    }
    // A KVBASENav with `screens` plain screens, as the key window's root.
    std::shared_ptr<KVBASENav> show(int screens) {
        auto nav = KVBASENav::create(ui::ViewController::create());
        window_->setRootViewController(nav);
        for (int i = 1; i < screens; ++i) nav->pushViewController(ui::ViewController::create(), false);
        advance(1);
        return nav;
    }
    static std::size_t pansOn(const ui::View& view) {
        std::size_t n = 0;
        for (const auto& g : view.gestureRecognizers())
            if (std::dynamic_pointer_cast<ui::PanGestureRecognizer>(g)) ++n;
        return n;
    }
    // A finger sliding right across the middle of the screen.
    static void swipeRight() {
        ui::Input::drag({{100, 300}, {150, 300}, {200, 300}, {300, 300}, {350, 300}});
    }

    std::shared_ptr<ui::Window> window_;
};

TEST_F(BaseNavTest, BarIsRedWithWhiteTintAndItemTitlesAreWhiteEverywhere) {
    EXPECT_FALSE(ui::BarButtonItem::appearanceTitleTextAttributes(ui::ControlStateNormal));
    auto nav = show(1);
    EXPECT_EQ(nav->navigationBar()->tintColor(), ui::Color::whiteColor());
    EXPECT_EQ(nav->navigationBar()->barTintColor(), ui::Color::rgba(1, 0, 0, 1));
    auto attributes = ui::BarButtonItem::appearanceTitleTextAttributes(ui::ControlStateNormal);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->foregroundColor, ui::Color::whiteColor());

    // From then on, a titled item on any navigation bar shows a white title.
    auto screen = ui::ViewController::create();
    screen->navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle("完成"));
    auto plain = ui::NavigationController::create(screen);
    window_->setRootViewController(plain);
    advance(1);
    auto button = std::dynamic_pointer_cast<ui::Button>(ui::Input::findViewWithText("完成"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitleColor(), ui::Color::whiteColor());
}

TEST_F(BaseNavTest, GestureMayBeginOnlyAboveTheRootAndOutsideTransitions) {
    struct Case {
        int screens;
        bool pushing;
        bool begins;
    };
    for (const Case& c : {Case{1, false, false}, Case{2, false, true}, Case{3, false, true}, Case{1, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.screens << " pushing=" << c.pushing);
        auto nav = show(c.screens);
        if (c.pushing) nav->pushViewController(ui::ViewController::create(), true);
        auto pan = ui::PanGestureRecognizer::create();
        EXPECT_EQ(nav->gestureRecognizerShouldBegin(*pan), c.begins);
        advance(1);
    }
}

// With the full-screen swipe installed, a slide from the middle of the screen
// pops a pushed screen; on the root screen it does nothing.
TEST_F(BaseNavTest, FullScreenSwipePopsAboveTheRoot) {
    for (int screens : {2, 1}) {
        SCOPED_TRACE(screens);
        auto nav = show(screens);
        nav->overrideGesture();
        EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
        ASSERT_TRUE(nav->fullScreenPopGesture());
        EXPECT_EQ(nav->fullScreenPopGesture()->view(), nav->view());
        EXPECT_EQ(nav->fullScreenPopGesture()->maximumNumberOfTouches(), 1);
        swipeRight();
        advance(1);
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_EQ(window_->rootViewController(), nav);
    }
}

TEST_F(BaseNavTest, WithoutFullScreenSwipeOnlyTheEdgeSwipePops) {
    auto nav = show(2);
    EXPECT_TRUE(nav->interactivePopGestureRecognizer()->isEnabled());
    swipeRight();
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    ui::Input::drag({{5, 300}, {100, 300}, {250, 300}});
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Each controller installs its own swipe once, whichever controller asked
// first.
TEST_F(BaseNavTest, FullScreenSwipeIsInstalledOncePerController) {
    auto first = show(2);
    first->overrideGesture();
    first->overrideGesture();
    EXPECT_EQ(pansOn(*first->view()), 2u);  // the disabled edge swipe and the full-screen one

    auto second = show(2);
    second->overrideGesture();
    EXPECT_EQ(pansOn(*second->view()), 2u);
    EXPECT_NE(second->fullScreenPopGesture(), first->fullScreenPopGesture());
    swipeRight();
    advance(1);
    EXPECT_EQ(second->viewControllers().size(), 1u);
}

}  // namespace
