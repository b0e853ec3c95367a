// The floating helper's button: its states and images, the pull-in inside the
// screen, the choice of the docking edge, taps, drags and docking, driven by
// simulated touches on a window the size of the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "sdk/view/KVHelper/KVHelperButton.h"
#include "tests/support/TestBundle.h"
#include "tests/ui/UiFixture.h"

namespace {

constexpr double kPi = std::numbers::pi;

// One finger on a window, moved step by step.
class Finger {
public:
    // The touch begins as soon as the finger is made. The touch is built from window_ because the
    // parameter has already been moved from. Nothing is sent on destruction, so a test has to call
    // lift() or cancel() to end the touch.
    Finger(std::shared_ptr<ui::Window> window, ui::Point p) : window_(std::move(window)) {
        touch_ = std::make_shared<ui::Touch>(window_, p, 0);
        window_->sendTouch(touch_, ui::TouchPhase::Began);
    }
    void move(ui::Point p) {
        // The touch has to be at its new place before the window passes it on, since the handlers
        // read the position from it.
        touch_->moveTo(p, 0);
        window_->sendTouch(touch_, ui::TouchPhase::Moved);
    }
    void lift() { window_->sendTouch(touch_, ui::TouchPhase::Ended); }
    // The system takes the touch (a call comes in, a gesture wins).
    void cancel() { window_->sendTouch(touch_, ui::TouchPhase::Cancelled); }

private:
    std::shared_ptr<ui::Window> window_;
    ui::TouchRef touch_;
};

// Fixture for one button inside one helper view. The button changes its own image and turn but
// moves its superview, so tests read the position from helper_ and the looks from button_. Centres
// change at once even when a movement is animated, so no test here advances the clock.
class HelperButtonTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The records are shared by all views, so those of earlier work are dropped first.
        ui::Animation::clearRecords();
    }

    // Landscape with W 568 and H 320 (set before place()).
    static void landscape() {
        // The size is given for portrait; the turn then swaps it to 568 by 320.
        foundation::Device::current().setScreenSize(320, 568, 2);
        ui::Input::rotate(foundation::DeviceOrientation::LandscapeLeft);
    }

    // A 60-point helper centred at `centre` in a key window, the button
    // covering it.
    void place(ui::Point centre) {
        window_ = keyWindow();
        helper_ = ui::View::create(ui::Rect(0, 0, 60, 60));
        // The centre may lie on a screen edge: with a centre of (375, 100) the helper spans x from
        // 345 to 405 and sits half outside a screen 375 wide.
        helper_->setCenter(centre);
        button_ = KVHelperButton::create(ui::Rect(0, 0, 60, 60));
        helper_->addSubview(button_);
        window_->addSubview(helper_);
    }

    ui::Point centre() const { return helper_->center(); }

    // Whether the button's normal background image is the SDK image `name`.
    bool shows(const std::string& name) const {
        auto image = button_->backgroundImageForState(ui::ControlStateNormal);
        if (!image) return false;
        const std::string& label = image->label();
        // Compares the end of the label, so a path before the name does not matter. The size check
        // comes first because the subtraction would wrap around for a label shorter than the name.
        return label.size() >= name.size() && label.compare(label.size() - name.size(), name.size(), name) == 0;
    }

    // Compares whole transforms with a tolerance for the rounding of sine and cosine. Angles a
    // full turn apart count as equal, so π and -π cannot be told apart.
    bool turnedBy(double angle) const {
        return button_->transform().nearlyEquals(ui::AffineTransform::rotation(angle));
    }

    // The helper's movements since the last clearRecords(), oldest first. Changes to the button's
    // own transform are not among them.
    std::vector<ui::AnimationRecord> moves() const { return ui::Animation::recordsFor(helper_.get(), "center"); }

    testsupport::TestBundle bundle_;
    std::shared_ptr<ui::Window> window_;
    ui::ViewRef helper_;
    std::shared_ptr<KVHelperButton> button_;
};

// ---- creation and states ------------------------------------------------------

TEST_F(HelperButtonTest, StartsDockedWithTheDockedImageAndOneTapAction) {
    place({375, 100});
    EXPECT_EQ(button_->STATU(), KVHelperStateDocked);
    EXPECT_TRUE(shows("HelpBtn_stop"));
    EXPECT_EQ(button_->touchCount(), 0);
    // The edge starts as left although the helper sits on the right: creation does not look at the
    // position.
    EXPECT_EQ(button_->BtnAnimations(), KVHelperEdgeLeft);
    EXPECT_FALSE(button_->IsMoving());
    EXPECT_TRUE(button_->showsTouchWhenHighlighted());
    EXPECT_EQ(button_->screenflag(), 1);
    EXPECT_EQ(button_->actionCount(ui::ControlEventTouchUpInside), 1u);

    // Running the start-up again registers the tap action only once.
    button_->initialize();
    EXPECT_EQ(button_->actionCount(ui::ControlEventTouchUpInside), 1u);
}

TEST_F(HelperButtonTest, OrientationCheckRecordsPortraitOrLandscape) {
    place({200, 300});
    EXPECT_EQ(button_->screenflag(), 1);
    ui::Input::rotate(foundation::DeviceOrientation::LandscapeRight);
    EXPECT_EQ(button_->screenflag(), 1);  // recorded only by the check
    button_->STORYVH();
    EXPECT_EQ(button_->screenflag(), 0);
    ui::Input::rotate(foundation::DeviceOrientation::Portrait);
    button_->STORYVH();
    EXPECT_EQ(button_->screenflag(), 1);
}

TEST_F(HelperButtonTest, EachStateSetsItsImageAndTurn) {
    struct Case {
        int state;
        const char* image;
        double angle;  // the turn afterwards, starting from a turn of π/2
    };
    const std::vector<Case> cases = {
        {KVHelperStateDocked, "HelpBtn_stop", kPi / 2},
        {KVHelperStateClosed, "HelpBtn_WaitShow", 0},
        {KVHelperStateOpen, "HelpBtn_WaitStop", 0},
    };
    place({200, 300});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Every row starts from a turn of π/2, so that keeping the turn and resetting it give
        // different results. Docked keeps it because the turn then depends on the edge; closed and
        // open set the button upright.
        button_->setTransform(ui::AffineTransform::rotation(kPi / 2));
        button_->setSTATU(c.state);
        EXPECT_EQ(button_->STATU(), c.state);
        EXPECT_TRUE(shows(c.image));
        EXPECT_TRUE(turnedBy(c.angle));
    }
}

// Observers are told once per assignment, after the pull-in has moved the
// helper.
TEST_F(HelperButtonTest, ObserversSeeEachAssignmentAfterThePullIn) {
    place({375, 100});
    std::vector<std::pair<int, ui::Point>> seen;
    // Only the address of this variable matters: it identifies the observer when it is removed.
    int observer = 0;
    button_->addObserver(&observer, "STATU", [&](const std::string&, ui::Observable& object) {
        auto& b = dynamic_cast<KVHelperButton&>(object);
        seen.emplace_back(b.STATU(), b.superview()->center());
    });

    // Closing pulls the helper in from 375 to 325. The second, equal assignment moves nothing but
    // is still reported. Opening needs 110 points of room, which gives x = 375 - 110 = 265 and y =
    // 110.
    button_->setSTATU(KVHelperStateClosed);
    button_->setSTATU(KVHelperStateClosed);
    button_->setSTATU(KVHelperStateOpen);

    std::vector<std::pair<int, ui::Point>> expected = {
        {1, {325, 100}}, {1, {325, 100}}, {2, {265, 110}}};
    EXPECT_EQ(seen, expected);
    // The callback refers to locals of this test while the button lives on in the fixture, so it
    // has to be removed here.
    button_->removeObserver(&observer);
}

// ---- pull-in ------------------------------------------------------------------

TEST_F(HelperButtonTest, PullInMovesTheHelperInsideTheScreenAt600PointsPerSecond) {
    struct Case {
        const char* name;
        int state;
        ui::Point start;
        // An empty list means that the helper must stay where it is.
        std::vector<ui::Point> moves;  // the centres moved to, in order
    };
    // Portrait: W 375, H 667.
    const std::vector<Case> cases = {
        {"closed on the left edge", 1, {0, 300}, {{50, 300}}},
        {"closed on the right edge", 1, {375, 300}, {{325, 300}}},
        {"closed on the bottom edge", 1, {200, 667}, {{200, 617}}},
        {"closed on the top edge", 1, {200, 0}, {{200, 50}}},
        {"closed in the top-left corner moves twice", 1, {0, 0}, {{50, 0}, {50, 50}}},
        {"closed near but off the edge line stays", 1, {0.5, 300}, {}},
        {"open near the right edge", 2, {375, 100}, {{265, 100}, {265, 110}}},
        {"open near the bottom-left corner", 2, {20, 660}, {{110, 660}, {110, 557}}},
        {"open with room around stays", 2, {110, 557}, {}},
        {"docked stays", 0, {0, 300}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.start);
        // Records are looked up by the helper's address, and a new helper can get the address of
        // an earlier one.
        ui::Animation::clearRecords();
        button_->setSTATU(c.state);

        auto recorded = moves();
        ASSERT_EQ(recorded.size(), c.moves.size());
        ui::Point from = c.start;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(std::get<ui::Point>(recorded[i].to), c.moves[i]);
            // The time depends on the distance: the 50 points from (0, 300) to (50, 300) take 50 /
            // 600, about 0.083 seconds.
            EXPECT_NEAR(recorded[i].duration, ui::distance(from, c.moves[i]) / 600, 1e-6);
            from = c.moves[i];
        }
        EXPECT_EQ(centre(), c.moves.empty() ? c.start : c.moves.back());
    }
}

// ---- edge choice --------------------------------------------------------------

TEST_F(HelperButtonTest, ChoosesTheNearestEdge) {
    struct Case {
        const char* name;
        bool landscape;
        ui::Point centre;
        int edge;
    };
    // With r = W - x and b = H - y, the left and right edges count up to and including 50 points,
    // the top and bottom only below 50. Near a corner the side edge wins unless the other is
    // strictly nearer: at (370, 3) r is 5 and the top is 3 away, so the top wins; at (370, 5) both
    // are 5 and right wins.
    const std::vector<Case> cases = {
        {"right at r = 50", false, {325, 300}, KVHelperEdgeRight},
        {"right just inside", false, {340, 300}, KVHelperEdgeRight},
        {"nothing just beyond r = 50", false, {324, 300}, KVHelperEdgeNone},
        {"right when r rounds to 50 in single precision", false, {325 - 1e-9, 300}, KVHelperEdgeRight},
        {"left at x = 50", false, {50, 300}, KVHelperEdgeLeft},
        {"nothing at x = 51", false, {51, 300}, KVHelperEdgeNone},
        {"right edge wins near the top unless the top is strictly nearer", false, {365, 20}, KVHelperEdgeRight},
        {"top when nearer than the right edge", false, {370, 3}, KVHelperEdgeTop},
        {"bottom when nearer than the right edge", false, {370, 663}, KVHelperEdgeBottom},
        {"right at equal distance to the top", false, {370, 5}, KVHelperEdgeRight},
        {"top when nearer than the left edge", false, {30, 20}, KVHelperEdgeTop},
        {"bottom when nearer than the left edge", false, {30, 650}, KVHelperEdgeBottom},
        {"left at equal distance to the top", false, {30, 30}, KVHelperEdgeLeft},
        {"bottom below b = 50", false, {200, 620}, KVHelperEdgeBottom},
        {"nothing at b = 50", false, {200, 617}, KVHelperEdgeNone},
        {"top below y = 50", false, {200, 49}, KVHelperEdgeTop},
        {"nothing at y = 50", false, {200, 50}, KVHelperEdgeNone},
        {"nothing in the middle", false, {187, 333}, KVHelperEdgeNone},
        {"landscape right", true, {520, 160}, KVHelperEdgeRight},
        {"landscape bottom", true, {284, 300}, KVHelperEdgeBottom},
        {"landscape nothing where portrait would dock right", true, {340, 160}, KVHelperEdgeNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing in this loop turns the device back, so the landscape rows have to stay at the
        // end of the table.
        if (c.landscape) landscape();
        place(c.centre);
        EXPECT_EQ(button_->checkingDirection(), c.edge);
    }
}

// ---- taps ---------------------------------------------------------------------

TEST_F(HelperButtonTest, TapsFreeTheDockedHelperThenOpenAndCloseTheRing) {
    place({375, 100});
    struct Step {
        int state;
        ui::Point centre;
        const char* image;
    };
    // The first tap only frees the docked helper; from then on taps switch between open and
    // closed. Opening moves the helper to (265, 110), and closing leaves it there because that
    // point is not on an edge line.
    const std::vector<Step> steps = {
        {KVHelperStateClosed, {325, 100}, "HelpBtn_WaitShow"},
        {KVHelperStateOpen, {265, 110}, "HelpBtn_WaitStop"},
        {KVHelperStateClosed, {265, 110}, "HelpBtn_WaitShow"},
        {KVHelperStateOpen, {265, 110}, "HelpBtn_WaitStop"},
    };
    for (const auto& s : steps) {
        // The visible part of the button (the helper may sit half off-screen).
        ui::Point at{std::min(centre().x, 370.0), centre().y};
        // tap() returns the view that was hit, which also shows that the button and not the helper
        // received the touch.
        EXPECT_EQ(ui::Input::tap(at), button_);
        EXPECT_EQ(button_->STATU(), s.state);
        EXPECT_EQ(centre(), s.centre);
        EXPECT_TRUE(shows(s.image));
        EXPECT_TRUE(turnedBy(0));
    }
}

TEST_F(HelperButtonTest, TapOnAHelperDockedLeftTurnsItUpright) {
    place({0, 300});
    // Docking on the left turns the button by half a turn, so the tap has a turn to undo.
    button_->startAnimation(KVHelperEdgeLeft);
    EXPECT_TRUE(turnedBy(kPi));
    // The helper centred on x = 0 reaches only 30 points into the screen, so the tap has to land
    // within that strip.
    ui::Input::tap(ui::Point{5, 300});
    EXPECT_EQ(button_->STATU(), KVHelperStateClosed);
    EXPECT_EQ(centre(), (ui::Point{50, 300}));
    EXPECT_TRUE(turnedBy(0));
}

// ---- drags --------------------------------------------------------------------

TEST_F(HelperButtonTest, FirstDragStartsAfterOneMoveAndThirtyPointsLaterDragsAtOnce) {
    place({200, 300});
    button_->setSTATU(KVHelperStateClosed);
    {
        Finger f(window_, {200, 300});
        f.move({205, 300});  // the first move of the button's life is ignored
        f.move({229, 300});  // 29 points from the centre: still waiting
        EXPECT_EQ(centre(), (ui::Point{200, 300}));
        EXPECT_FALSE(button_->IsMoving());
        f.move({230, 300});  // 30 points: the helper follows from here
        // The centre goes to the finger itself, without keeping an offset, so the helper jumps the
        // 30 points at once.
        EXPECT_EQ(centre(), (ui::Point{230, 300}));
        EXPECT_TRUE(button_->IsMoving());
        // A drag that has begun takes the helper off its edge.
        EXPECT_EQ(button_->BtnAnimations(), KVHelperEdgeNone);
        f.move({250, 320});
        f.lift();
    }
    EXPECT_EQ(centre(), (ui::Point{250, 320}));
    EXPECT_FALSE(button_->IsMoving());

    // A later drag follows from its first move.
    Finger g(window_, {250, 320});
    // This move is only about two points long. The wait for 30 points is over once the button has
    // been dragged.
    g.move({252, 321});
    EXPECT_EQ(centre(), (ui::Point{252, 321}));
    g.lift();
}

TEST_F(HelperButtonTest, ReleasedDragDocksOnTheNearestEdge) {
    struct Case {
        const char* name;
        bool landscape;
        ui::Point release;
        int state;
        ui::Point centre;
        double angle;
        // None when the helper ends up closed instead of docked.
        int edge;  // BtnAnimations afterwards
        const char* image;
    };
    // The turn follows the edge: 0 on the right, π on the left, π/2 at the bottom and -π/2 at the
    // top. The top is the exception in portrait: from (30, 20) the helper goes to (30, 50) and is
    // closed, while in landscape it docks at (30, 0).
    const std::vector<Case> cases = {
        {"right", false, {330, 300}, 0, {375, 300}, 0, KVHelperEdgeRight, "HelpBtn_stop"},
        {"left", false, {40, 300}, 0, {0, 300}, kPi, KVHelperEdgeLeft, "HelpBtn_stop"},
        {"bottom", false, {200, 630}, 0, {200, 667}, kPi / 2, KVHelperEdgeBottom, "HelpBtn_stop"},
        {"top in portrait stops below it, closed", false, {30, 20}, 1, {30, 50}, 0, KVHelperEdgeNone,
         "HelpBtn_WaitShow"},
        {"middle stays closed", false, {180, 320}, 1, {180, 320}, 0, KVHelperEdgeNone, "HelpBtn_WaitShow"},
        {"top in landscape", true, {30, 20}, 0, {30, 0}, -kPi / 2, KVHelperEdgeTop, "HelpBtn_stop"},
        {"right in landscape", true, {540, 160}, 0, {568, 160}, 0, KVHelperEdgeRight, "HelpBtn_stop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.landscape) landscape();
        // This start has more than 50 points to every edge in both orientations, so closing the
        // helper does not move it.
        place({200, 160});
        button_->setSTATU(KVHelperStateClosed);
        // Puts the button past the wait of a first drag, so that the single move of this drag is
        // followed at once.
        button_->setTouchCount(2);
        // Notes the moving flag at the moment of each notification. The flag has to be cleared
        // before the state is assigned, or an observer would react in the middle of a drag.
        std::vector<bool> movingWhenTold;
        int observer = 0;
        button_->addObserver(&observer, "STATU", [&](const std::string&, ui::Observable&) {
            movingWhenTold.push_back(button_->IsMoving());
        });
        ui::Animation::clearRecords();

        EXPECT_EQ(ui::Input::drag({{200, 160}, c.release}), button_);

        EXPECT_EQ(button_->STATU(), c.state);
        EXPECT_EQ(centre(), c.centre);
        EXPECT_TRUE(turnedBy(c.angle));
        EXPECT_EQ(button_->BtnAnimations(), c.edge);
        EXPECT_TRUE(shows(c.image));
        EXPECT_FALSE(button_->IsMoving());
        // The state set when the drag ends reaches observers after the drag.
        ASSERT_FALSE(movingWhenTold.empty());
        for (bool moving : movingWhenTold) EXPECT_FALSE(moving);
        // Docking is one 0.1-second movement from the release point.
        auto recorded = moves();
        ASSERT_FALSE(recorded.empty());
        if (c.centre != c.release) {
            EXPECT_EQ(std::get<ui::Point>(recorded.back().to), c.centre);
            // The time is fixed, unlike that of the pull-in: the 45 points from 330 to 375 would
            // take 0.075 seconds at 600 points per second.
            EXPECT_DOUBLE_EQ(recorded.back().duration, 0.1);
        }
        button_->removeObserver(&observer);
        // Drops this row's window and orientation. Otherwise a landscape row would also decide the
        // screen size of the rows after it.
        ui::Application::shared().resetForTesting();
        foundation::Device::current().reset();
    }
}

TEST_F(HelperButtonTest, DockedHelperKeepsItsImageAndTurnWhileDragged) {
    place({0, 300});
    button_->startAnimation(KVHelperEdgeLeft);
    button_->setTouchCount(2);

    Finger f(window_, {5, 300});
    f.move({100, 300});
    EXPECT_EQ(centre(), (ui::Point{100, 300}));
    // Moving does not change the state. Only the end of the drag does, and the image and turn
    // follow the state.
    EXPECT_EQ(button_->STATU(), KVHelperStateDocked);
    EXPECT_TRUE(shows("HelpBtn_stop"));
    EXPECT_TRUE(turnedBy(kPi));
    f.move({190, 330});
    f.lift();

    // (190, 330) is more than 50 points from every edge, so the release closes the helper and sets
    // it upright.
    EXPECT_EQ(button_->STATU(), KVHelperStateClosed);
    EXPECT_EQ(centre(), (ui::Point{190, 330}));
    EXPECT_TRUE(shows("HelpBtn_WaitShow"));
    EXPECT_TRUE(turnedBy(0));
}

TEST_F(HelperButtonTest, CancelledDragEndsTheMoveAndDocks) {
    place({200, 300});
    button_->setSTATU(KVHelperStateClosed);
    button_->setTouchCount(2);
    std::vector<int> seen;
    // Added after the helper was closed, so the list holds only what the drag itself reports.
    button_->addObserver(this, KVHelperButton::kSTATUKey, [&](const std::string&, ui::Observable&) {
        seen.push_back(button_->STATU());
    });

    Finger f(window_, {200, 300});
    f.move({300, 300});
    // Leaves r = 20, near enough to the right edge to dock there.
    f.move({ui::Screen::main().bounds().width() - 20, 300});
    EXPECT_TRUE(button_->IsMoving());
    f.cancel();

    EXPECT_FALSE(button_->IsMoving());
    EXPECT_EQ(button_->STATU(), KVHelperStateDocked);
    EXPECT_EQ(button_->BtnAnimations(), KVHelperEdgeRight);
    EXPECT_EQ(centre(), (ui::Point{ui::Screen::main().bounds().width(), 300}));
    // A cancelled touch ends the drag just as a lifted one does, with a single assignment and no
    // closed state in between.
    EXPECT_EQ(seen, std::vector<int>{KVHelperStateDocked});
    button_->removeObserver(this);
}

TEST_F(HelperButtonTest, OpenRingCannotBeDraggedAndATapClosesIt) {
    place({200, 300});
    button_->setSTATU(KVHelperStateOpen);
    button_->setTouchCount(2);

    // The path is long enough to start a drag in any other state and ends well away from the
    // button, so the release does not count as a tap either.
    ui::Input::drag({{200, 300}, {250, 350}, {350, 500}});
    EXPECT_EQ(centre(), (ui::Point{200, 300}));
    EXPECT_EQ(button_->STATU(), KVHelperStateOpen);
    EXPECT_FALSE(button_->IsMoving());

    ui::Input::tap(ui::Point{200, 300});
    EXPECT_EQ(button_->STATU(), KVHelperStateClosed);
}

// The drag's end checks the orientation first, so a turn made during the drag
// decides how the helper docks on the top edge.
TEST_F(HelperButtonTest, DragEndDocksForTheOrientationOfThatMoment) {
    // A screen of 320 by 568 in portrait, which becomes 568 by 320 after the turn below.
    foundation::Device::current().setScreenSize(320, 568, 2);
    place({200, 200});
    button_->setSTATU(KVHelperStateClosed);
    button_->setTouchCount(2);
    EXPECT_EQ(button_->screenflag(), 1);

    Finger f(window_, {200, 200});
    // In portrait a release here would leave the helper closed at (30, 50).
    f.move({30, 20});
    ui::Input::rotate(foundation::DeviceOrientation::LandscapeLeft);
    f.lift();

    // The test never calls STORYVH() itself, so the new value shows that the end of the drag did.
    EXPECT_EQ(button_->screenflag(), 0);
    EXPECT_EQ(button_->STATU(), KVHelperStateDocked);
    EXPECT_EQ(centre(), (ui::Point{30, 0}));
    EXPECT_TRUE(turnedBy(-kPi / 2));
}

// ---- without a helper -----------------------------------------------------------

TEST_F(HelperButtonTest, ButtonWithoutAHelperChangesOnlyItself) {
    // This button has no superview, so every method that would move the helper has to manage
    // without one.
    auto button = KVHelperButton::create(ui::Rect(0, 0, 60, 60));
    EXPECT_EQ(button->checkingDirection(), KVHelperEdgeNone);
    button->setSTATU(KVHelperStateOpen);
    button->starMoveToCenter({10, 10});
    button->endDo();
    // Without a helper there is no edge to choose, so the end of a drag leaves the button closed,
    // even from the open state.
    EXPECT_EQ(button->STATU(), KVHelperStateClosed);
    button->startAnimation(KVHelperEdgeBottom);
    // Docking still sets the state and the turn of the button itself; only the movement is left
    // out.
    EXPECT_EQ(button->STATU(), KVHelperStateDocked);
    EXPECT_TRUE(button->transform().nearlyEquals(ui::AffineTransform::rotation(kPi / 2)));
    // An empty set of touches gives no position to follow and has to be tolerated.
    button->touchesMoved(ui::TouchSet{}, ui::Event{});

    // An edge outside the table changes nothing.
    button->startAnimation(7);
    EXPECT_EQ(button->STATU(), KVHelperStateDocked);
}

}  // namespace
