/*
 * Drives the UI toolkit with synthetic touches and checks which view, control action or gesture
 * recognizer answers. The touch tests share a fixture that puts one button in the key window and
 * counts its events; each test then sends taps or drags through Input and compares counters,
 * logged phases or coordinates. Points given to Input are window coordinates, so expected local
 * positions come from subtracting a view's origin. The closing tests need no touches: they set
 * state directly on buttons, a label and an activity indicator, then read back the resolved
 * values, sizes and visibility.
 */
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Input.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so the counters start at zero and the
// button has just the three handlers added in SetUp.
class Touches : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = keyWindow();
        button = Button::create(Rect(100, 100, 80, 40));
        window->addSubview(button);
        button->addTarget(ControlEventTouchUpInside, [this](Control&) { ++upInside; });
        button->addTarget(ControlEventTouchUpOutside, [this](Control&) { ++upOutside; });
        button->addTarget(ControlEventTouchDown, [this](Control& c) {
            ++down;
            // Sampled inside the handler because the highlight is gone again by the time a tap
            // returns.
            highlightedOnDown = c.isHighlighted();
        });
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    int upInside = 0, upOutside = 0, down = 0;
    bool highlightedOnDown = false;
};

// Records the touch phases a view receives.
class TouchLog : public View {
public:
    using View::View;
    // The touch is stored on began alone. Tests read it after the gesture, relying on the same
    // object being updated as the finger moves.
    void touchesBegan(const TouchSet& t, const Event&) override { log += "began "; last = t.anyObject(); }
    void touchesMoved(const TouchSet&, const Event&) override { log += "moved "; }
    void touchesEnded(const TouchSet&, const Event&) override { log += "ended "; }
    void touchesCancelled(const TouchSet&, const Event&) override { log += "cancelled "; }
    std::string log;
    TouchRef last;
};

}  // namespace

TEST_F(Touches, TapOnButtonSendsTouchUpInsideOnce) {
    // tap returns the view that was hit, which can differ from the view aimed at, as the window
    // level test shows.
    EXPECT_EQ(Input::tap(button), button);
    EXPECT_EQ(upInside, 1);
    EXPECT_EQ(down, 1);
    EXPECT_TRUE(highlightedOnDown);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(upOutside, 0);
}

TEST_F(Touches, NoActionWhenTheButtonCannotBeTouched) {
    struct Case {
        const char* name;
        std::function<void(Button&)> change;
    } cases[] = {
        {"hidden", [](Button& b) { b.setHidden(true); }},
        {"interaction off", [](Button& b) { b.setUserInteractionEnabled(false); }},
        {"alpha 0", [](Button& b) { b.setAlpha(0); }},
        {"disabled", [](Button& b) { b.setEnabled(false); }},
    };
    // Each pass uses a new button centred on (25, 325) and removes it at the end, so a button from
    // an earlier case can't take the next tap.
    for (const auto& c : cases) {
        auto b = Button::create(Rect(0, 300, 50, 50));
        window->addSubview(b);
        int count = 0;
        b->addTarget(ControlEventTouchUpInside, [&](Control&) { ++count; });
        c.change(*b);
        // Taps a point rather than the view, so normal hit testing decides who gets the touch.
        Input::tap(Point{25, 325});
        EXPECT_EQ(count, 0) << c.name;
        b->removeFromSuperview();
    }
}

TEST_F(Touches, DragEndingFarOutsideIsTouchUpOutside) {
    // The button spans y 100 to 140, so lifting at y 300 is 160 points below it, while y 200 in
    // the next drag is 60 points below.
    Input::drag({{140, 120}, {140, 200}, {140, 300}});
    EXPECT_EQ(upInside, 0);
    EXPECT_EQ(upOutside, 1);
    // Within 70 points of the bounds still counts as inside.
    Input::drag({{140, 120}, {140, 200}});
    EXPECT_EQ(upInside, 1);
}

TEST_F(Touches, TargetsCanBeRemoved) {
    int token = 0, count = 0;
    // The address of token identifies this registration; its value is not used. Removing by that
    // address must leave the fixture's own handler in place, hence upInside is still 1 after the
    // tap.
    button->addTarget(ControlEventTouchUpInside, [&](Control&) { ++count; }, &token);
    EXPECT_EQ(button->actionCount(ControlEventTouchUpInside), 2u);
    button->removeTarget(&token);
    Input::tap(button);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(upInside, 1);
}

TEST_F(Touches, TouchesReachTheHitViewWithLocationsInAnyView) {
    auto log = std::make_shared<TouchLog>(Rect(0, 200, 100, 100));
    window->addSubview(log);
    Input::drag({{10, 210}, {30, 240}});
    EXPECT_EQ(log->log, "began moved ended ");
    // ASSERT stops the test here if no touch arrived, before the lines below dereference it.
    ASSERT_TRUE(log->last);
    EXPECT_EQ(log->last->view(), log);
    // The last point (30, 240) minus the view's origin (0, 200) gives (30, 40). A null view yields
    // window coordinates, and the previous location is the drag's first point, (10, 210),
    // converted to (10, 10).
    EXPECT_EQ(log->last->locationInView(log.get()), (Point{30, 40}));
    EXPECT_EQ(log->last->locationInView(nullptr), (Point{30, 240}));
    EXPECT_EQ(log->last->previousLocationInView(log.get()), (Point{10, 10}));
}

TEST_F(Touches, TouchesGoUpTheResponderChain) {
    auto log = std::make_shared<TouchLog>(Rect(0, 200, 100, 100));
    auto plain = View::create(Rect(0, 0, 50, 50));
    log->addSubview(plain);
    window->addSubview(log);
    // The point lies in plain, which covers the top left 50 by 50 of log. The parent receives the
    // phases, yet the touch still names plain as its view.
    Input::tap(Point{10, 210});
    EXPECT_EQ(log->log, "began ended ");
    EXPECT_EQ(log->last->view(), plain);
}

TEST_F(Touches, TapRecognizerFiresAndCancelsTheViewsTouches) {
    auto log = std::make_shared<TouchLog>(Rect(0, 200, 100, 100));
    window->addSubview(log);
    int taps = 0;
    log->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer& g) {
        EXPECT_EQ(g.state(), GestureState::Ended);
        EXPECT_EQ(g.locationInView(log.get()), (Point{50, 50}));
        ++taps;
    }));
    Input::tap(Point{50, 250});
    EXPECT_EQ(taps, 1);
    // Recognition replaces the ended phase with cancelled, so a view must be ready to clean up in
    // either one.
    EXPECT_EQ(log->log, "began cancelled ");
    // A touch that moves too far is no tap.
    Input::drag({{50, 250}, {50, 290}});
    EXPECT_EQ(taps, 1);
}

TEST_F(Touches, TapRecognizerOfAContainerLeavesTheButtonItsTap) {
    auto container = View::create(Rect(0, 0, 375, 667));
    window->addSubview(container);
    auto inner = Button::create(Rect(10, 10, 40, 40));
    int buttonTaps = 0, containerTaps = 0;
    inner->addTarget(ControlEventTouchUpInside, [&](Control&) { ++buttonTaps; });
    container->addSubview(inner);
    container->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++containerTaps; }));
    // The tap lands within both inner and its container, and the button's action wins over the
    // ancestor's recognizer. The later tap at (200, 400) misses inner, so the container's
    // recognizer fires.
    Input::tap(inner);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(containerTaps, 0);
    Input::tap(Point{200, 400});
    EXPECT_EQ(containerTaps, 1);
}

TEST_F(Touches, PanReportsTranslationAndAsksItsDelegate) {
    struct Gate : GestureRecognizerDelegate {
        std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer&) override { return allow; }
        bool allow = false;
    };
    auto gate = std::make_shared<Gate>();
    auto area = std::make_shared<TouchLog>(Rect(0, 300, 375, 300));
    window->addSubview(area);
    std::vector<GestureState> states;
    Point last;
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        states.push_back(g.state());
        // The cast is valid because this handler is attached just to the pan recognizer created
        // here.
        last = static_cast<PanGestureRecognizer&>(g).translationInView(area.get());
    });
    pan->setDelegate(gate);
    area->addGestureRecognizer(pan);

    Input::drag({{10, 310}, {30, 310}, {60, 320}});
    // While the delegate refuses, the handler isn't called and the view keeps its full touch
    // sequence.
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(area->log, "began moved moved ended ");

    gate->allow = true;
    area->log.clear();
    Input::drag({{10, 310}, {30, 310}, {60, 320}});
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
    // Translation is measured from the touch-down point, not from where the pan was recognized:
    // (60, 320) minus (10, 310) is (50, 10).
    EXPECT_EQ(last, (Point{50, 10}));
    // The pan begins on the first move, so the view gets cancelled in place of that move and hears
    // nothing further.
    EXPECT_EQ(area->log, "began cancelled ");
}

TEST_F(Touches, WindowsTakeTouchesByLevel) {
    auto alertLevel = Window::create(Rect(0, 0, 375, 667));
    alertLevel->setWindowLevel(WindowLevelAlert);
    alertLevel->makeKeyAndVisible();
    auto cover = View::create(Rect(0, 0, 375, 667));
    alertLevel->addSubview(cover);
    // The alert window's cover lies over the button, so aiming at the button hits cover. Hiding
    // that window lets touches through to the one below.
    EXPECT_EQ(Input::tap(button), cover);
    EXPECT_EQ(upInside, 0);
    alertLevel->setHidden(true);
    EXPECT_EQ(Input::tap(button), button);
    EXPECT_EQ(upInside, 1);
}

// A button that drags its container along with the finger (as a floating
// button does) still ends with touch-up-inside, since the lift point is inside
// it where it is now.
TEST_F(Touches, ButtonMovingItsContainerEndsInside) {
    class DragButton : public Button {
    public:
        void touchesMoved(const TouchSet& touches, const Event&) override {
            // A view's center is expressed in its superview's coordinates, so the touch is
            // converted to the container's parent, here the window.
            auto host = superview()->superview();
            superview()->setCenter(touches.anyObject()->locationInView(host.get()));
        }
    };
    auto container = View::create(Rect(0, 300, 60, 60));
    auto drag = std::make_shared<DragButton>();
    drag->setFrame(Rect(0, 0, 60, 60));
    container->addSubview(drag);
    window->addSubview(container);
    int ends = 0, tapsOnContainer = 0;
    drag->addTarget(ControlEventTouchUpInside, [&](Control&) { ++ends; });
    container->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++tapsOnContainer; }));
    // The container starts centred on (30, 330), the touch-down point, and follows to (250, 500).
    // The button's old frame ended at (60, 360), 190 points left of the lift, so judging by it
    // would give touch-up-outside.
    Input::drag({{30, 330}, {100, 400}, {250, 500}});
    EXPECT_EQ(container->center(), (Point{250, 500}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(tapsOnContainer, 0);
}

TEST(ButtonStates, ValuesFallBackToTheNormalState) {
    auto b = Button::create();
    auto normal = Image::filled(Color::grayColor(), {40, 20});
    auto selected = Image::filled(Color::redColor(), {1, 1});
    b->setTitle("tab");
    b->setBackgroundImage(normal);
    b->setBackgroundImage(selected, ControlStateSelected);
    b->setTitleColor(Color::whiteColor());
    EXPECT_EQ(b->currentBackgroundImage(), normal);
    b->setSelected(true);
    EXPECT_EQ(b->currentBackgroundImage(), selected);
    EXPECT_EQ(b->currentTitle(), "tab");  // no selected title: the normal one
    b->setHighlighted(true);              // selected and highlighted: the selected image
    EXPECT_EQ(b->currentBackgroundImage(), selected);
    // States are bit flags that combine. With no image set for the pair, the lookup above settled
    // on the selected image rather than the normal one.
    EXPECT_EQ(b->state(), ControlStateSelected | ControlStateHighlighted);
    b->setSelected(false);
    b->setHighlighted(false);
    EXPECT_EQ(b->currentTitleColor(), Color::whiteColor());
    EXPECT_EQ(b->backgroundImageForState(ControlStateDisabled), normal);
}

TEST(ButtonStates, SizeToFitTakesTheBackgroundImageOrTheContent) {
    auto b = Button::create(Rect(5, 5, 0, 0));
    b->setBackgroundImage(Image::filled(Color::grayColor(), {33, 33}));
    b->sizeToFit();
    // Fitting changes the size and keeps the origin at (5, 5).
    EXPECT_EQ(b->frame(), Rect(5, 5, 33, 33));
    auto titled = Button::create();
    titled->setTitle("联系客户");  // four wide characters at 15 points
    titled->setImage(Image::filled(Color::grayColor(), {20, 20}));
    titled->sizeToFit();
    // Width is 4 × 15 for the title plus 20 for the image, 80 in total; the height equals the
    // image's 20.
    EXPECT_EQ(titled->bounds().size, (Size{80, 20}));

    auto label = Label::create();
    label->setText("1 S");
    label->setFont(Font::systemFont(13.5));
    label->sizeToFit();
    // Fractional widths are kept: 20.25 is 1.5 times the font size of 13.5.
    EXPECT_EQ(label->bounds().size, (Size{20.25, 17}));
}

TEST(Indicators, StoppedIndicatorHidesItselfUnlessToldNotTo) {
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(spinner->bounds().size, (Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // Changing the flag takes effect at once on an indicator that is already stopped, and the next
    // start and stop then leave it visible.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}
