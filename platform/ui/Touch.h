// Touches: a finger on the screen, with the view it began in and its location,
// readable in any view's coordinates. A touch set is what a responder is given.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    // The view the touch began in (the hit view), and its window.
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const;
    // The location in `view`'s coordinates; in the window's when null.
    Point locationInView(const View* view) const;
    Point locationInView(const std::shared_ptr<View>& view) const { return locationInView(view.get()); }
    Point previousLocationInView(const View* view) const;
    TouchPhase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }

    // Made by the event dispatcher.
    Touch(const std::shared_ptr<Window>& window, Point locationInWindow, double timestamp);
    void moveTo(Point locationInWindow, double timestamp);
    void setPhase(TouchPhase phase) { phase_ = phase; }
    void setView(const std::shared_ptr<View>& view) { view_ = view; }
    Point windowLocation() const { return location_; }

private:
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    Point location_;
    Point previous_;
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
    double timestamp_ = 0;
};

using TouchRef = std::shared_ptr<Touch>;

// The touches of one event for one responder.
class TouchSet {
public:
    TouchSet() = default;
    explicit TouchSet(std::vector<TouchRef> touches) : touches_(std::move(touches)) {}
    // Any one touch of the set (the first); null when empty.
    TouchRef anyObject() const { return touches_.empty() ? nullptr : touches_.front(); }
    std::size_t size() const { return touches_.size(); }
    bool empty() const { return touches_.empty(); }
    auto begin() const { return touches_.begin(); }
    auto end() const { return touches_.end(); }

private:
    std::vector<TouchRef> touches_;
};

// The event a set of touches belongs to.
struct Event {
    double timestamp = 0;
};

}  // namespace ui
