/*
 * Turns the touches a view receives into highlight changes and control events, and passes those
 * events to the registered actions. A begin sets the tracking flag that the later touch handlers
 * check, so a touch refused while disabled stays without effect until the next begin. An end or a
 * cancel clears it before sending its event.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace ui {

namespace {
// How far outside its bounds a touch still counts as inside the control.
constexpr double kTrackingSlop = 70;
}

void Control::addTarget(ControlEvents events, Action action, const void* target) {
    if (action) actions_.push_back({events, std::move(action), target});
}

void Control::removeTarget(const void* target, ControlEvents events) {
    // Clears bits instead of whole entries: a registration for 65 (TouchDown and TouchUpInside)
    // that loses 64 stays with 1, and is erased only at 0. A null target matches the registrations
    // added without one.
    for (auto& r : actions_)
        if (r.target == target) r.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Registration& r) { return r.events == 0; }),
                   actions_.end());
}

std::size_t Control::actionCount(ControlEvents events) const {
    return static_cast<std::size_t>(
        std::count_if(actions_.begin(), actions_.end(), [&](const Registration& r) { return (r.events & events) != 0; }));
}

void Control::sendActionsForControlEvents(ControlEvents events) {
    // Holds a shared owner, if there is one, so an action that drops the last outside reference
    // does not destroy the control mid-loop.
    auto keep = weak_from_this().lock();
    // Iterating a copy lets actions add or remove targets; such changes take effect from the next
    // send.
    auto copy = actions_;
    for (auto& r : copy)
        if (r.events & events) r.action(*this);
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

bool Control::isInsideForTracking(Point p) const {
    // Negative insets grow the rectangle: bounds 0,0,100,40 accept x from -70 up to but excluding
    // 170.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
    (void)touches;
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    if (!tracking_) return;
    auto t = touches.anyObject();
    if (t) setHighlighted(isInsideForTracking(t->locationInView(this)));
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    auto t = touches.anyObject();
    bool inside = t && isInsideForTracking(t->locationInView(this));
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

std::string Control::renderAttributes() const {
    std::string out;
    if (selected_) out += " selected";
    if (highlighted_) out += " highlighted";
    if (!enabled_) out += " disabled";
    if (!isUserInteractionEnabled()) out += " no-touch";
    return out;
}

}  // namespace ui
