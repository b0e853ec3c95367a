/*
 * Turns the movement of a touch into tap and pan states and calls the registered targets as those
 * states are reached. touchesBegan stores the touch in touch_, and the later handlers read its
 * current position from there instead of from their argument. The subclasses decide when a gesture
 * is recognized and then go through transition, which asks the delegate and runs the targets.
 * reset has to run between touch sequences, because a recognizer left in Ended, Cancelled or
 * Failed does not recognize again.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// A tap still tolerates a distance of exactly 10, while a pan begins at exactly 10.
constexpr double kMovementSlop = 10;
}

void GestureRecognizer::addTarget(Action action, const void* target) {
    if (action) targets_.push_back({std::move(action), target});
}

// Removes every pair with this target, so null removes all actions that were added without one.
void GestureRecognizer::removeTarget(const void* target) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.target == target; }),
                   targets_.end());
}

std::shared_ptr<View> GestureRecognizer::view() const { return view_ ? view_->weak_from_this().lock() : nullptr; }

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled && (state_ == GestureState::Began || state_ == GestureState::Changed))
        transition(GestureState::Cancelled);
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (!touch_) return {};
    return touch_->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet& touches) { touch_ = touches.anyObject(); }
void GestureRecognizer::touchesMoved(const TouchSet&) {}
void GestureRecognizer::touchesEnded(const TouchSet&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&) {
    if (state_ == GestureState::Began || state_ == GestureState::Changed) transition(GestureState::Cancelled);
    else state_ = GestureState::Failed;
}

void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    touch_.reset();
}

bool GestureRecognizer::transition(GestureState state) {
    bool starting = state_ == GestureState::Possible &&
                    (state == GestureState::Began || state == GestureState::Ended);
    if (starting) {
        if (auto d = delegate_.lock()) {
            // An empty optional does not compare equal to false, so a delegate that gives no
            // answer lets the gesture begin.
            if (d->gestureRecognizerShouldBegin(*this) == false) {
                state_ = GestureState::Failed;
                return false;
            }
        }
    }
    state_ = state;
    if (state == GestureState::Began || state == GestureState::Changed || state == GestureState::Ended ||
        state == GestureState::Cancelled) {
        // An action may release the last outside reference to this recognizer or change its
        // targets, so the loop holds a reference and walks a copy. A target removed by an earlier
        // action is still called this round.
        auto keep = shared_from_this();
        auto copy = targets_;
        for (auto& t : copy) t.action(*this);
    }
    return true;
}

// ---- tap ------------------------------------------------------------------------

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action, const void* target) {
    auto r = std::make_shared<TapGestureRecognizer>();
    r->addTarget(std::move(action), target);
    return r;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches) {
    GestureRecognizer::touchesBegan(touches);
    failed_ = false;
    if (touch_) start_ = touch_->locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches) {
    if (!touch_) return;
    // The failure sticks: moving 12 points away and back to 3 is no longer a tap.
    if (distance(touch_->locationInView(nullptr), start_) > kMovementSlop) failed_ = true;
    (void)touches;
}

void TapGestureRecognizer::touchesEnded(const TouchSet&) {
    if (!touch_ || failed_ || state() != GestureState::Possible) return;
    if (distance(touch_->locationInView(nullptr), start_) > kMovementSlop) return;
    // A control inside the recognizer's view takes its own taps.
    auto hit = touch_->view();
    auto own = view();
    // The walk stops before the recognizer's own view, so a control that carries the recognizer
    // itself does not block it.
    for (auto v = hit; v && v != own; v = v->superview())
        if (dynamic_cast<Control*>(v.get())) return;
    transition(GestureState::Ended);
}

// ---- pan ------------------------------------------------------------------------

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(Action action, const void* target) {
    auto r = std::make_shared<PanGestureRecognizer>();
    r->addTarget(std::move(action), target);
    return r;
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    if (!touch_) return {};
    Point now = touch_->locationInView(nullptr);
    if (!view) return {now.x - startInWindow_.x, now.y - startInWindow_.y};
    // Both points are converted before subtracting, so the view's offset cancels out and only its
    // scale or rotation affects the result.
    Point a = view->convertPointFrom(startInWindow_, touch_->window().get());
    Point b = view->convertPointFrom(now, touch_->window().get());
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
    GestureRecognizer::touchesBegan(touches);
    edgeMissed_ = false;
    if (!touch_) return;
    startInWindow_ = touch_->locationInView(nullptr);
    if (leftEdge_ > 0) {
        auto v = view();
        // The edge itself counts: with a width of 20, a touch at x = 20 may begin and one at x =
        // 21 may not.
        if (!v || touch_->locationInView(v.get()).x > leftEdge_) edgeMissed_ = true;
    }
}

void PanGestureRecognizer::touchesMoved(const TouchSet&) {
    if (!touch_ || edgeMissed_) return;
    if (state() == GestureState::Possible) {
        // The start point stays put, so the translation seen at Began already includes the 10 or
        // more points moved. If the delegate refuses, the state is Failed and later moves do
        // nothing.
        if (distance(touch_->locationInView(nullptr), startInWindow_) >= kMovementSlop) transition(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        transition(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&) {
    if (state() == GestureState::Began || state() == GestureState::Changed) transition(GestureState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches) { GestureRecognizer::touchesCancelled(touches); }

}  // namespace ui
