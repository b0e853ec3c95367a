// The floating helper floated over a host view through the facade: its start,
// the ring opening and closing with the button's taps, the choice of each
// sector and the page it opens, touches that choose nothing, the ring's sizes
// when taps come within its animation, rotation, and drag and dock.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Touch.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/UserHtmlVC.h"
#include "tests/sdk/FacadeFixture.h"

using foundation::RunLoop;

namespace {

class FloatingHelperTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ShareVale::sharedInstance()->setUserName(std::string("player01"));
        helper_ = QXSDK::loadHelperToView(host_);
        ASSERT_TRUE(helper_);
        button_ = helper_->HelpButton();
        RunLoop::main().advance(0.2);  // the start's closing of the ring ends
    }
    void TearDown() override {
        button_.reset();
        helper_.reset();
        FacadeTest::TearDown();
    }

    double W() const { return ui::Screen::main().bounds().width(); }

    // A tap on the visible part of the button (the helper may sit half
    // off-screen).
    void tapButton() {
        const ui::Point c = helper_->center();
        EXPECT_EQ(ui::Input::tap(ui::Point{std::min(c.x, W() - 5), c.y}), button_);
    }

    // Opens the ring with taps on the button and lets its animation end.
    void openRing() {
        for (int i = 0; i < 3 && button_->STATU() != KVHelperStateOpen; ++i) tapButton();
        RunLoop::main().advance(0.3);
        ASSERT_EQ(helper_->STATU(), KVHelperStateOpen);
    }

    // A point of the open helper (its own coordinates) on the screen.
    ui::Point onScreen(ui::Point local) const {
        return {helper_->frame().x() + local.x, helper_->frame().y() + local.y};
    }

    // The helper page on screen, if any.
    std::shared_ptr<UserHtmlVC> shownPage() const {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(hostRoot_->presentedViewController());
        return nav ? std::dynamic_pointer_cast<UserHtmlVC>(nav->topViewController()) : nullptr;
    }

    bool ringShows(const std::string& name) const {
        auto image = helper_->BACKGROUD()->image();
        if (!image) return false;
        const std::string& label = image->label();
        return label.size() >= name.size() && label.compare(label.size() - name.size(), name.size(), name) == 0;
    }

    std::shared_ptr<KVHelper> helper_;
    std::shared_ptr<KVHelperButton> button_;
};

TEST_F(FloatingHelperTest, FloatsDockedOnTheRightEdgeWithTheRingClosed) {
    EXPECT_EQ(helper_->superview(), host_);
    EXPECT_EQ(helper_->center(), (ui::Point{W(), 100}));
    EXPECT_EQ(helper_->frame().size, (ui::Size{60, 60}));
    EXPECT_EQ(button_->frame(), (ui::Rect{0, 0, 60, 60}));
    EXPECT_EQ(helper_->STATU(), KVHelperStateDocked);
    EXPECT_EQ(helper_->NEXTVC(), KVHelperSectorNone);
    EXPECT_FALSE(helper_->isSuccess());
    EXPECT_EQ(helper_->BACKGROUD()->alpha(), 0);
    EXPECT_FALSE(QXSDK::loadHelperToView(nullptr));
}

TEST_F(FloatingHelperTest, TapsOpenAndCloseTheRingAroundTheSameCentre) {
    tapButton();
    EXPECT_EQ(helper_->STATU(), KVHelperStateClosed);
    EXPECT_EQ(helper_->center(), (ui::Point{W() - 50, 100}));
    tapButton();
    EXPECT_EQ(helper_->STATU(), KVHelperStateOpen);
    const ui::Point centre{W() - 110, 110};
    EXPECT_EQ(helper_->center(), centre);
    EXPECT_EQ(helper_->frame().size, (ui::Size{180, 180}));
    EXPECT_EQ(button_->frame(), (ui::Rect{60, 60, 60, 60}));
    RunLoop::main().advance(0.3);
    EXPECT_EQ(helper_->BACKGROUD()->frame(), (ui::Rect{0, 0, 180, 180}));
    EXPECT_EQ(helper_->BACKGROUD()->alpha(), 1);

    tapButton();
    EXPECT_EQ(helper_->STATU(), KVHelperStateClosed);
    EXPECT_EQ(helper_->BACKGROUD()->alpha(), 0);
    EXPECT_EQ(helper_->frame().size, (ui::Size{180, 180}));  // until the closing ends
    RunLoop::main().advance(0.2);
    EXPECT_EQ(helper_->frame().size, (ui::Size{60, 60}));
    EXPECT_EQ(helper_->center(), centre);
    EXPECT_EQ(button_->frame(), (ui::Rect{0, 0, 60, 60}));
}

TEST_F(FloatingHelperTest, OpeningAgainWithinTheClosingKeepsTheRingWholeAndInPlace) {
    openRing();
    const ui::Point centre = helper_->center();
    tapButton();  // close
    tapButton();  // open again before the closing ended
    RunLoop::main().advance(0.5);
    EXPECT_EQ(helper_->STATU(), KVHelperStateOpen);
    EXPECT_EQ(helper_->center(), centre);
    EXPECT_EQ(helper_->frame().size, (ui::Size{180, 180}));
    EXPECT_EQ(button_->frame(), (ui::Rect{60, 60, 60, 60}));
    EXPECT_EQ(helper_->BACKGROUD()->frame(), (ui::Rect{0, 0, 180, 180}));
    EXPECT_EQ(helper_->BACKGROUD()->alpha(), 1);
}

TEST_F(FloatingHelperTest, EachSectorOpensItsPageAndClosingThePageShowsTheHelper) {
    struct Case {
        const char* name;
        ui::Point local;  // in the open helper
        int sector;
        const char* image;
        int style;
    };
    const Case cases[] = {
        {"top", {90, 20}, KVHelperSectorTop, "Help_Red", KVUserPageGift},
        {"right", {160, 90}, KVHelperSectorRight, "Help_Green", KVUserPageCentre},
        {"bottom", {90, 160}, KVHelperSectorBottom, "Help_Yellow", KVUserPageForum},
        {"left", {20, 90}, KVHelperSectorLeft, "Help_Blue", KVUserPageService},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (helper_->STATU() != KVHelperStateOpen) openRing();
        auto touch = std::make_shared<ui::Touch>(host_, onScreen(c.local), 0);
        host_->sendTouch(touch, ui::TouchPhase::Began);
        EXPECT_TRUE(helper_->isSuccess());
        EXPECT_EQ(helper_->NEXTVC(), c.sector);
        EXPECT_TRUE(ringShows(c.image));
        host_->sendTouch(touch, ui::TouchPhase::Ended);
        RunLoop::main().advance(1);

        auto page = shownPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->style(), c.style);
        EXPECT_TRUE(helper_->isHidden());
        EXPECT_FALSE(helper_->isSuccess());
        waitFor([&] { return !page->webView()->isLoading(); }, "the page");
        page->popAction();
        RunLoop::main().advance(1);
        EXPECT_FALSE(hostRoot_->presentedViewController());
        EXPECT_FALSE(helper_->isHidden());
    }
}

TEST_F(FloatingHelperTest, TouchesThatChooseNoSectorOpenNoPage) {
    openRing();
    // A corner of the square, outside every slice, after a sector was chosen before.
    helper_->setNEXTVC(KVHelperSectorTop);
    ui::Input::tap(onScreen({5, 5}));
    RunLoop::main().advance(1);
    EXPECT_FALSE(hostRoot_->presentedViewController());
    EXPECT_TRUE(ringShows("Help_NOchoose"));

    // A touch that starts on the top sector and slides into the right one.
    ui::Input::drag({onScreen({90, 20}), onScreen({150, 60}), onScreen({160, 90})});
    RunLoop::main().advance(1);
    EXPECT_FALSE(helper_->isSuccess());
    EXPECT_TRUE(ringShows("Help_NOchoose"));
    EXPECT_FALSE(hostRoot_->presentedViewController());
    // A direct call without a choice opens nothing either.
    helper_->GOTOUSERVC();
    RunLoop::main().advance(1);
    EXPECT_FALSE(hostRoot_->presentedViewController());
}

TEST_F(FloatingHelperTest, SectorsAreSlicesOfTheRing) {
    struct Case {
        int sector;
        ui::Point inside, outside;
    };
    const Case cases[] = {
        {KVHelperSectorTop, {90, 10}, {10, 90}},
        {KVHelperSectorRight, {170, 90}, {90, 170}},
        {KVHelperSectorBottom, {90, 170}, {170, 90}},
        {KVHelperSectorLeft, {10, 90}, {90, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        openRing();
        auto path = helper_->getAirPath(c.sector);
        EXPECT_TRUE(path.containsPoint(c.inside));
        EXPECT_FALSE(path.containsPoint(c.outside));
        EXPECT_FALSE(path.containsPoint({2, 2}));
    }
    EXPECT_TRUE(helper_->getAirPath(KVHelperSectorNone).isEmpty());
}

TEST_F(FloatingHelperTest, RotationKeepsTheHelperOnItsEdge) {
    foundation::Device::current().setScreenSize(320, 568, 2);
    ui::Input::rotate(foundation::DeviceOrientation::LandscapeLeft);
    RunLoop::main().advance(0.1);
    button_->STORYVH();
    helper_->setCenter({568, 100});
    ui::Input::rotate(foundation::DeviceOrientation::Portrait);
    RunLoop::main().advance(0.1);
    EXPECT_NEAR(helper_->center().x, 320, 1e-9);
    EXPECT_NEAR(helper_->center().y, 177.5, 1e-9);
    EXPECT_EQ(button_->screenflag(), 1);

    // Face up changes nothing.
    ui::Input::rotate(foundation::DeviceOrientation::FaceUp);
    RunLoop::main().advance(0.1);
    EXPECT_NEAR(helper_->center().y, 177.5, 1e-9);
}

TEST_F(FloatingHelperTest, DraggedHelperDocksOnTheNearestEdgeAndTheMirrorFollows) {
    tapButton();  // closed, 50 points in from the right edge
    button_->setTouchCount(2);
    const ui::Point start = helper_->center();
    ui::Input::drag({start, {150, 300}, {20, 300}});
    EXPECT_EQ(button_->STATU(), KVHelperStateDocked);
    EXPECT_EQ(helper_->STATU(), KVHelperStateDocked);
    EXPECT_EQ(helper_->center(), (ui::Point{0, 300}));
    EXPECT_FALSE(button_->IsMoving());
}

// A host may float the helper before it calls anything else of the SDK: on a
// fresh bundle, with no facade call before, the helper's own entry shows the
// helper and its ring opens the SDK's pages.
class HelperEntryTest : public DevServerTest {};

TEST_F(HelperEntryTest, LoadToViewNeedsNoEarlierCallOfTheSDK) {
    RunLoop::main().useManualClock();
    auto host = ui::Window::create(ui::Screen::main().bounds());
    auto root = ui::ViewController::create();
    host->setRootViewController(root);
    host->makeKeyAndVisible();

    auto helper = KVHelper::loadToView(host);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->superview(), host);
    EXPECT_FALSE(helper->isHidden());
    RunLoop::main().advance(0.2);
    EXPECT_EQ(helper->frame().size, (ui::Size{KVHelper::kClosedSide, KVHelper::kClosedSide}));

    helper->setNEXTVC(KVHelperSectorRight);
    helper->setIsSuccess(true);
    helper->GOTOUSERVC();
    RunLoop::main().advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<UserHtmlVC>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->style(), KVUserPageCentre);
    nav->dismissViewController(false, {});
    RunLoop::main().advance(1);
}

TEST_F(FloatingHelperTest, HelperGoesWhenItsHostLetsGo) {
    std::weak_ptr<KVHelper> weak = helper_;
    openRing();
    helper_->removeFromSuperview();
    helper_.reset();
    button_.reset();
    RunLoop::main().advance(1);
    EXPECT_FALSE(weak.lock());
}

}  // namespace
