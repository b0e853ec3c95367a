/*
 * Keeps a finger's current and previous location in window coordinates and converts them to a
 * view's coordinates when asked.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

Touch::Touch(const std::shared_ptr<Window>& window, Point location, double timestamp)
    : window_(window), location_(location), previous_(location), timestamp_(timestamp) {}

std::shared_ptr<Window> Touch::window() const { return window_.lock(); }

void Touch::moveTo(Point location, double timestamp) {
    // Saved before location_ is overwritten; after a move from (1, 1) to (4, 1) the previous
    // location is (1, 1).
    previous_ = location_;
    location_ = location;
    timestamp_ = timestamp;
}

Point Touch::locationInView(const View* view) const {
    auto w = window_.lock();
    // Without a view, or once the window is gone, the window coordinates are returned unconverted.
    if (!view || !w) return location_;
    return view->convertPointFrom(location_, w.get());
}

Point Touch::previousLocationInView(const View* view) const {
    auto w = window_.lock();
    if (!view || !w) return previous_;
    return view->convertPointFrom(previous_, w.get());
}

}  // namespace ui
