/*
 * Checks the view tree, geometry, touch lookup, layout passes, observers, layers and animation
 * records, mostly by setting a value and reading back what follows from it. Views own their
 * subviews and only refer back to the parent, so the tests keep the root in a local variable. Time
 * moves only when a test calls advance(): a requested layout or an animation's completion waits
 * for that, while the animated values themselves are in place at once.
 */
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Counts layout passes and lays nothing out, so the count depends only on how often the view is
// asked.
class CountingView : public View {
public:
    using View::View;
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

}  // namespace

using ViewTree = UiTest;

TEST_F(ViewTree, SubviewsOwnedInOrderWithWeakSuperview) {
    auto root = View::create(Rect(0, 0, 100, 100));
    auto a = View::create(), b = View::create(), c = View::create();
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back of the stack; the end of the list is the front, where
    // bringSubviewToFront puts a view.
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<ViewRef>{c, a, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews(), (std::vector<ViewRef>{a, b, c}));
    EXPECT_EQ(a->superview(), root);

    // Adding to another view moves it.
    b->addSubview(a);
    EXPECT_EQ(root->subviews(), (std::vector<ViewRef>{b, c}));
    EXPECT_EQ(a->superview(), b);
    // A view cannot take its own ancestor.
    a->addSubview(root);
    // By now root holds b and b holds a. Had a taken root, the three would own one another in a
    // ring and never be freed.
    EXPECT_FALSE(root->superview());

    // The local variable is the last owner, so the reset must destroy root. Its child b lives on
    // through its own variable and has to report no superview instead of a dead one.
    std::weak_ptr<View> weakRoot = root;
    root.reset();
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_FALSE(b->superview());
}

TEST_F(ViewTree, ViewWithTagIsDepthFirst) {
    auto root = View::create();
    auto first = View::create(), nested = View::create(), second = View::create();
    first->addSubview(nested);
    root->addSubview(first);
    root->addSubview(second);
    nested->setTag(7);
    second->setTag(7);
    // The search finishes first's subtree before it moves on to second, so the deeper view wins
    // over the later sibling.
    EXPECT_EQ(root->viewWithTag(7), nested);
    root->setTag(7);
    // The view that is asked counts as well and is checked before its subviews.
    EXPECT_EQ(root->viewWithTag(7), root);
    EXPECT_FALSE(second->viewWithTag(8));
}

TEST_F(ViewTree, FrameCentreBoundsAndTransform) {
    auto v = View::create(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    // The frame follows the centre: 0 - 100 / 2 = -50 and 0 - 50 / 2 = -25.
    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
    // Scaling works about the centre and changes the frame only: 200 by 100 around (0, 0) starts
    // at (-100, -50), while the bounds keep their size.
    v->setTransform(AffineTransform::scale(2, 2));
    EXPECT_EQ(v->frame(), Rect(-100, -50, 200, 100));
    EXPECT_EQ(v->bounds().size, (Size{100, 50}));

    // A menu that grows out of its top right corner: anchor (1, 0), then the
    // frame, then a zero scale collapses it onto that corner.
    auto menu = View::create();
    // The anchor has to be set before the frame, because the frame is turned into a centre using
    // the anchor in force: x is 255 + 1 * 100 = 355 and y is 30 + 0 * 140 = 30.
    menu->layer().setAnchorPoint({1, 0});
    menu->setFrame(Rect(255, 30, 100, 140));
    EXPECT_EQ(menu->center(), (Point{355, 30}));
    menu->setTransform(AffineTransform::scale(0, 0));
    EXPECT_EQ(menu->frame(), Rect(355, 30, 0, 0));
    // The zero-sized frame must not have overwritten centre or bounds, or the identity transform
    // could not bring the old frame back.
    menu->setTransform(AffineTransform::identity());
    EXPECT_EQ(menu->frame(), Rect(255, 30, 100, 140));
}

TEST_F(ViewTree, PointsConvertThroughTransformsAndOffsets) {
    auto root = View::create(Rect(0, 0, 300, 300));
    auto child = View::create(Rect(100, 100, 60, 60));
    auto inner = View::create(Rect(10, 10, 20, 20));
    root->addSubview(child);
    child->addSubview(inner);
    // Going up adds each origin, 0 + 10 + 100 = 110; going down subtracts them, 115 - 100 - 10 =
    // 5.
    EXPECT_EQ(inner->convertPointTo({0, 0}, root.get()), (Point{110, 110}));
    EXPECT_EQ(root->convertPointTo({115, 115}, inner.get()), (Point{5, 5}));
    // Turned by π about its centre (130, 130), the child maps its origin to (160, 160).
    child->setTransform(AffineTransform::rotation(M_PI));
    Point p = child->convertPointTo({0, 0}, root.get());
    // The sine of M_PI is not exactly zero in floating point, so the result is compared with a
    // tolerance.
    EXPECT_NEAR(p.x, 160, 1e-9);
    EXPECT_NEAR(p.y, 160, 1e-9);
    // A bounds origin (a scroll offset) shifts the content.
    auto scroller = View::create(Rect(0, 0, 100, 100));
    auto item = View::create(Rect(0, 50, 10, 10));
    root->addSubview(scroller);
    scroller->addSubview(item);
    scroller->setBounds(Rect(0, 50, 100, 100));
    // The item's y of 50 less the bounds origin of 50 gives 0. Seen the other way, the touch at
    // (5, 5) becomes (5, 55) in the scroller and falls inside the item.
    EXPECT_EQ(item->convertPointTo({0, 0}, nullptr), (Point{0, 0}));
    EXPECT_EQ(root->hitTest({5, 5}), item);
}

TEST_F(ViewTree, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    auto root = View::create(Rect(0, 0, 100, 100));
    auto back = View::create(Rect(0, 0, 100, 100));
    auto front = View::create(Rect(0, 0, 50, 50));
    root->addSubview(back);
    root->addSubview(front);
    EXPECT_EQ(root->hitTest({10, 10}), front);
    EXPECT_EQ(root->hitTest({60, 60}), back);
    // The right and bottom edges do not belong to a view, so a 100 by 100 root ends just before
    // (100, 100).
    EXPECT_FALSE(root->hitTest({100, 100}));

    struct Case {
        const char* name;
        std::function<void(View&)> change;
    } cases[] = {
        {"hidden", [](View& v) { v.setHidden(true); }},
        {"alpha 0", [](View& v) { v.setAlpha(0); }},
        {"interaction off", [](View& v) { v.setUserInteractionEnabled(false); }},
    };
    for (const auto& c : cases) {
        // Each case puts a new view with a subview on top of front. If the change failed to shut
        // out the whole subtree, the hit would be f or inside instead of front.
        auto f = View::create(Rect(0, 0, 50, 50));
        auto inside = View::create(Rect(0, 0, 10, 10));
        f->addSubview(inside);
        root->addSubview(f);
        c.change(*f);
        EXPECT_EQ(root->hitTest({5, 5}), front) << c.name;  // neither f nor its subview
        // Takes the view away again so that the next case is tested against the same tree.
        f->removeFromSuperview();
    }
    // A view collapsed by a zero scale takes no touches.
    auto collapsed = View::create(Rect(0, 0, 50, 50));
    // A zero scale has no inverse, so a touch cannot be mapped into the view. The point (25, 25)
    // is the very spot it shrinks to, the likeliest place for a false hit.
    collapsed->setTransform(AffineTransform::scale(0, 0));
    root->addSubview(collapsed);
    EXPECT_EQ(root->hitTest({25, 25}), front);
    collapsed->removeFromSuperview();
    // A label takes no touches by default; the view under it does.
    auto label = Label::create(Rect(0, 0, 50, 50));
    front->addSubview(label);
    EXPECT_EQ(root->hitTest({5, 5}), front);
}

TEST_F(ViewTree, LayoutPassRunsOnTheRunLoopOnce) {
    auto w = keyWindow();
    // Built with make_shared because the test needs the derived type and its counter.
    auto v = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
    w->addSubview(v);
    advance(0);
    EXPECT_EQ(v->layouts, 1);
    v->setFrame(Rect(0, 0, 10, 10));  // same size: no new pass
    advance(0);
    EXPECT_EQ(v->layouts, 1);
    // The new size and the explicit request add up to one pending pass, and nothing runs until it
    // is due or forced.
    v->setFrame(Rect(0, 0, 20, 10));
    v->setNeedsLayout();
    EXPECT_EQ(v->layouts, 1);
    // Runs the pending pass now and clears the request, so the run loop finds nothing left to do
    // afterwards.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    advance(0);
    EXPECT_EQ(v->layouts, 2);

    auto constraint = LayoutConstraint::create(63, "userNameHeight");
    v->addConstraint(constraint);
    constraint->setConstant(0);
    EXPECT_EQ(constraint->constant(), 0);
    // No pass has run since the constraint was added and changed, so the request is still open.
    EXPECT_TRUE(v->needsLayout());
}

TEST_F(ViewTree, ObserversAreToldAfterEachAssignment) {
    class Stateful : public View {
    public:
        // The value is stored before the observers are told, so they read the new state. There is
        // no check for an equal value, which is why setting 1 twice is reported twice.
        void setState(int s) {
            state = s;
            didChangeValue("STATU");
        }
        int state = 0;
    };
    auto watched = std::make_shared<Stateful>();
    std::vector<int> seen;
    // Only the address of this variable matters: it identifies the observer when it is removed
    // again.
    int observer = 0;
    watched->addObserver(&observer, "STATU", [&](const std::string& key, Observable& object) {
        EXPECT_EQ(key, "STATU");
        // The observer receives the base type; casting the reference would throw if the object
        // were of another class.
        seen.push_back(dynamic_cast<Stateful&>(object).state);
    });
    watched->setState(1);
    watched->setState(1);
    watched->setState(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
    watched->removeObserver(&observer, "STATU");
    watched->setState(0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(watched->observerCount("STATU"), 0u);
}

TEST_F(ViewTree, AnObserverThatLetsGoOfTheObjectEndsTheRound) {
    class Stateful : public View {
    public:
        void announce() { didChangeValue("STATU"); }
    };
    auto watched = std::make_shared<Stateful>();
    int first = 0, second = 0;
    int later = 0;
    // The lambda captures watched by reference, so its reset drops the test's only pointer while
    // announce() is still running. The round has to end there, and the second observer is not
    // called. The variable first serves as both key and counter.
    watched->addObserver(&first, "STATU", [&](const std::string&, Observable&) {
        ++first;
        watched.reset();  // the last holder lets go while observers are being told
    });
    watched->addObserver(&second, "STATU", [&](const std::string&, Observable&) { ++later; });
    watched->announce();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(later, 0);
}

// ---- layers --------------------------------------------------------------------

TEST(Layers, ReplicatorAndAnimationRecordsReadBack) {
    auto view = View::create(Rect(0, 0, 144, 85));
    auto ring = ReplicatorLayer::create();
    ring->setFrame(view->bounds());
    ring->setInstanceCount(9);
    // Nine copies, each turned a further 2π/9, or 40 degrees, fill the circle. The delay of 1/9
    // second per copy spreads their starts over the one-second pulse.
    ring->setInstanceTransform(AffineTransform::rotation(2 * M_PI / 9));
    ring->setInstanceDelay(1.0 / 9);
    auto dot = Layer::create();
    dot->setBounds(Rect(0, 0, 13, 13));
    dot->setPosition({72, 10});
    // Half of the 13 point side, which makes the square a round dot.
    dot->setCornerRadius(6.5);
    dot->setMasksToBounds(true);
    dot->setTransform(AffineTransform::scale(0, 0));
    ring->addSublayer(dot);
    view->layer().addSublayer(ring);

    auto pulse = LayerAnimation::basic("transform.scale", 1, 0, 1.0);
    pulse.timingFunction = "easeInEaseOut";
    pulse.repeatCount = HUGE_VALF;
    dot->addAnimation(pulse, "dot");

    ASSERT_EQ(view->layer().sublayers().size(), 1u);
    // The layer comes back as the base type; the cast shows that the replicator itself was stored.
    auto back = std::dynamic_pointer_cast<ReplicatorLayer>(view->layer().sublayers()[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->instanceCount(), 9);
    EXPECT_TRUE(back->instanceTransform().nearlyEquals(AffineTransform::rotation(2 * M_PI / 9)));
    EXPECT_DOUBLE_EQ(back->instanceDelay(), 1.0 / 9);
    // The dots lie on a circle of radius 32.5 around (72, 42.5).
    Point third = back->instancePosition(dot->position(), 3);
    // The centre of the 144 by 85 frame is (72, 42.5) and the dot sits at y = 10, so the radius is
    // 42.5 - 10 = 32.5. Index 3 is turned by 120 degrees and must keep that distance.
    EXPECT_NEAR(std::hypot(third.x - 72, third.y - 42.5), 32.5, 1e-9);

    // All reads through this pointer come before the record under the same key is replaced; after
    // that the test looks it up afresh.
    const LayerAnimation* a = dot->animationForKey("dot");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->keyPath, "transform.scale");
    EXPECT_EQ(a->fromValue, 1);
    EXPECT_EQ(a->toValue, 0);
    EXPECT_EQ(a->timingFunction, "easeInEaseOut");
    EXPECT_TRUE(std::isinf(a->repeatCount));
    dot->addAnimation(LayerAnimation::transition("fade", 0.2), "dot");  // replaces
    EXPECT_EQ(dot->animationKeys(), std::vector<std::string>{"dot"});
    EXPECT_EQ(dot->animationForKey("dot")->transitionType, "fade");
    dot->removeAllAnimations();
    EXPECT_FALSE(dot->animationForKey("dot"));

    dot->addSublayer(ring);  // its own ancestor: refused
    EXPECT_EQ(ring->sublayers().size(), 1u);
    // The refused call must also leave the dot where it was, not detach it first.
    EXPECT_EQ(dot->superlayer(), ring);

    ring->removeFromSuperlayer();
    EXPECT_TRUE(view->layer().sublayers().empty());
    EXPECT_FALSE(ring->superlayer());
}

// ---- animations -----------------------------------------------------------------

using Animations = UiTest;

TEST_F(Animations, ValuesApplyAtOnceAndCompletionWaitsForDelayPlusDuration) {
    auto v = View::create(Rect(0, 0, 10, 10));
    std::vector<bool> finished;
    // Duration comes first, then delay, so completion is due at 0.3 + 0.1 = 0.4 seconds. The clock
    // stops at 0.39 and then at 0.41, one step on either side.
    Animation::animate(0.3, 0.1, AnimationOptionCurveEaseIn, [&] { v->setAlpha(0.3); v->setCenter({50, 50}); },
                       [&](bool f) { finished.push_back(f); });
    EXPECT_EQ(v->alpha(), 0.3);
    EXPECT_EQ(v->center(), (Point{50, 50}));
    advance(0.39);
    EXPECT_TRUE(finished.empty());
    advance(0.02);
    EXPECT_EQ(finished, std::vector<bool>{true});

    auto alpha = Animation::recordsFor(v.get(), "alpha");
    ASSERT_EQ(alpha.size(), 1u);
    // The start value is the alpha the view had before the block ran.
    EXPECT_EQ(std::get<double>(alpha[0].from), 1);
    EXPECT_EQ(std::get<double>(alpha[0].to), 0.3);
    EXPECT_EQ(alpha[0].duration, 0.3);
    EXPECT_EQ(alpha[0].delay, 0.1);
    EXPECT_EQ(alpha[0].curve, AnimationCurve::EaseIn);
    EXPECT_EQ(std::get<Point>(Animation::recordsFor(v.get(), "center")[0].to), (Point{50, 50}));

    // Outside a block nothing is recorded.
    v->setAlpha(1);
    EXPECT_EQ(Animation::recordsFor(v.get(), "alpha").size(), 1u);
}

TEST_F(Animations, SpringParametersAreRecorded) {
    auto v = View::create(Rect(0, 0, 20, 5));
    // Arguments are duration, delay, damping, velocity and options; the option bits 0x30000 come
    // back as the linear curve. Only the x origin moves, yet the whole frame is recorded as one
    // value.
    Animation::animateWithSpring(1.0, 0, 0.5, 1.0, 0x30000, [&] { Rect f = v->frame(); f.origin.x = 52.5; v->setFrame(f); });
    auto r = Animation::recordsFor(v.get(), "frame");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].curve, AnimationCurve::Linear);
    EXPECT_EQ(r[0].springDamping, 0.5);
    EXPECT_EQ(r[0].springVelocity, 1.0);
    EXPECT_EQ(std::get<Rect>(r[0].to), Rect(52.5, 0, 20, 5));
}

TEST_F(Animations, BeginCommitGroupTellsItsDelegateWhenItStops) {
    struct Stop : AnimationDelegate {
        void animationDidStop(const std::optional<std::string>&, bool finished) override { stops.push_back(finished); }
        std::vector<bool> stops;
    };
    auto delegate = std::make_shared<Stop>();
    auto v = View::create(Rect(0, 0, 60, 60));
    Animation::beginAnimations();
    // Duration and delegate apply to the open group, so they are set after beginAnimations() and
    // before the change they should cover.
    Animation::setAnimationDuration(0.1);
    Animation::setAnimationDelegate(delegate);
    v->setTransform(AffineTransform::rotation(M_PI));
    Animation::commitAnimations();
    EXPECT_TRUE(v->transform().nearlyEquals(AffineTransform::rotation(M_PI)));
    EXPECT_TRUE(delegate->stops.empty());
    // Moving the clock exactly to the end of the duration is enough for the stop message to
    // arrive.
    advance(0.1);
    EXPECT_EQ(delegate->stops, std::vector<bool>{true});
    EXPECT_EQ(Animation::recordsFor(v.get(), "transform").at(0).duration, 0.1);
}
