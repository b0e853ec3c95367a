// Controls: views that track a touch and send actions for control events
// (target-action), with the enabled, selected and highlighted states.
//
// Tracking: a touch that begins in the control highlights it and sends
// TouchDown; when it ends, TouchUpInside is sent if the lift point lies within
// 70 points of the control's bounds, else TouchUpOutside; a cancelled touch
// sends TouchCancel. A disabled control tracks nothing.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// Control events, as the phone's bit values (touch-up-inside is 64).
enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventAllEvents = 0xFFFFFFFFu,
};
using ControlEvents = unsigned;

// Control states, as the phone's bit values.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    explicit Control(const Rect& frame = {}) : View(frame) {}

    // Call `action` for each of `events`; `target` (may be null) identifies the
    // registration for removeTarget. Actions run in the order added.
    void addTarget(ControlEvents events, Action action, const void* target = nullptr);
    // Remove the registrations of `target` for any of `events`.
    void removeTarget(const void* target, ControlEvents events = ControlEventAllEvents);
    std::size_t actionCount(ControlEvents events) const;
    void sendActionsForControlEvents(ControlEvents events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // The current ControlState bits.
    unsigned state() const;
    bool isTracking() const { return tracking_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    std::string typeName() const override { return "Control"; }
    std::string renderAttributes() const override;

protected:
    // Whether `p` (this control's coordinates) counts as inside for tracking.
    bool isInsideForTracking(Point p) const;

private:
    struct Registration {
        ControlEvents events;
        Action action;
        const void* target;
    };
    std::vector<Registration> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

}  // namespace ui
