// Gesture recognizers attached to views: they see the touches of their view
// (and its subviews) before the view does, and call their targets when they
// recognize. A recognizer that recognizes cancels the touches in the view
// (the view gets touchesCancelled instead of touchesEnded).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Whether the recognizer may begin; nothing when the delegate does not
    // answer (the recognizer begins).
    virtual std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer&) { return std::nullopt; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer() = default;

    // Target-action: `target` (may be null) identifies the pair for removal.
    void addTarget(Action action, const void* target = nullptr);
    void removeTarget(const void* target);
    std::size_t targetCount() const { return targets_.size(); }

    GestureState state() const { return state_; }
    std::shared_ptr<View> view() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { delegate_ = d; }
    // The location of the current touch in `view`'s coordinates.
    Point locationInView(const View* view) const;

    // ---- event delivery (the dispatcher) ----------------------------------
    void attachTo(View* view) { view_ = view; }
    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);
    // Back to Possible once the touches are over.
    void reset();

    virtual std::string typeName() const = 0;

protected:
    // Move to `state`, asking the delegate before Began/Ended-from-Possible;
    // targets are called for Began, Changed, Ended and Cancelled. Returns
    // false when the delegate refused (the recognizer fails).
    bool transition(GestureState state);
    TouchRef touch_;

private:
    struct Target {
        Action action;
        const void* target;
    };
    std::vector<Target> targets_;
    View* view_ = nullptr;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

// Recognizes one tap: a touch that ends within 10 points of where it began.
// A tap recognizer of a view does not begin for touches that began in a
// control inside that view (the control takes the tap).
class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create(Action action = {}, const void* target = nullptr);
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    std::string typeName() const override { return "TapGestureRecognizer"; }

private:
    Point start_;
    bool failed_ = false;
};

// Recognizes a drag: it begins once the touch has moved 10 points, then
// reports every move (Changed) and the lift (Ended).
class PanGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> create(Action action = {}, const void* target = nullptr);
    int maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(int n) { maximumTouches_ = n; }
    // Only begin for touches that start within `width` points of the left edge
    // of the view (0: anywhere).
    void setLeftEdgeWidth(double width) { leftEdge_ = width; }
    // The distance moved since the touch began, in `view`'s coordinates.
    Point translationInView(const View* view) const;

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    std::string typeName() const override { return "PanGestureRecognizer"; }

private:
    Point startInWindow_;
    int maximumTouches_ = 1000;
    double leftEdge_ = 0;
    bool edgeMissed_ = false;
};

}  // namespace ui
