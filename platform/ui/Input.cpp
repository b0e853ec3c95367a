#include "platform/ui/Input.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

struct Target {
    std::shared_ptr<Window> window;
    Point location;  // in the window's coordinates
};

std::optional<Target> targetAt(Point screen) {
    auto& app = Application::shared();
    if (!app.alerts().empty()) return std::nullopt;
    auto windows = app.visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Point p = (*it)->layer().convertFromSuperlayer(screen);
        if ((*it)->hitTest(p)) return Target{*it, p};
    }
    return std::nullopt;
}

// A point in the coordinates of the window of `view`, on the screen.
Point windowToScreen(const View& view, Point inWindow) {
    auto w = view.window();
    return w ? w->layer().convertToSuperlayer(inWindow) : inWindow;
}

Point toScreen(const View& view, Point local) { return windowToScreen(view, view.convertPointTo(local, nullptr)); }

// The common part of two rectangles; empty (zero size) when they do not meet.
Rect intersection(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), x1 = std::min(a.maxX(), b.maxX());
    const double y0 = std::max(a.minY(), b.minY()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The part of `view` a finger can reach, in its window's coordinates: its
// bounds within each superview's (a touch outside a view reaches none of its
// subviews), the window's last, which lies within the screen.
Rect reachablePart(const View& view) {
    Rect part = view.convertRectTo(view.bounds(), nullptr);
    for (auto v = view.superview(); v && !part.isEmpty(); v = v->superview())
        part = intersection(part, v->convertRectTo(v->bounds(), nullptr));
    return part;
}

bool isWithin(const View* view, const View& ancestor) {
    for (; view; view = view->superview().get())
        if (view == &ancestor) return true;
    return false;
}

std::shared_ptr<View> viewAt(Point screen) {
    auto target = targetAt(screen);
    return target ? target->window->hitTest(target->location) : nullptr;
}

// Points of `part` on a grid, as many across as down.
constexpr int kGridSide = 9;

// Where a finger taps to reach `view`: the centre of the part of it that is
// on screen and not covered by another view. A view that takes no touches
// itself counts as uncovered where the touch goes to a view it lies in. When
// every point of it is covered, the centre of the reachable part, where the
// covering view takes the touch.
std::optional<Point> tapPoint(const View& view) {
    const Rect part = reachablePart(view);
    if (part.isEmpty()) return std::nullopt;
    std::vector<Point> own, through;
    for (int i = 0; i < kGridSide; ++i)
        for (int j = 0; j < kGridSide; ++j) {
            const Point p = windowToScreen(view, {part.minX() + part.width() * (i + 0.5) / kGridSide,
                                                  part.minY() + part.height() * (j + 0.5) / kGridSide});
            auto hit = viewAt(p);
            if (!hit) continue;
            if (isWithin(hit.get(), view)) own.push_back(p);
            else if (isWithin(&view, *hit)) through.push_back(p);
        }
    const auto& uncovered = own.empty() ? through : own;
    if (uncovered.empty()) return windowToScreen(view, part.center());
    // The uncovered point nearest the middle of the uncovered points.
    Point middle;
    for (const auto& p : uncovered) {
        middle.x += p.x / static_cast<double>(uncovered.size());
        middle.y += p.y / static_cast<double>(uncovered.size());
    }
    return *std::min_element(uncovered.begin(), uncovered.end(), [&](Point a, Point b) {
        return distance(a, middle) < distance(b, middle);
    });
}

double now() { return foundation::RunLoop::main().now(); }

// A very long scroll takes longer steps rather than more of them.
constexpr int kMaximumScrollSteps = 1000;

std::shared_ptr<TextField> focusedField() {
    return std::dynamic_pointer_cast<TextField>(Application::shared().firstResponder());
}

// What a text field shows: its text (one dot per character when the entry is
// secure, so that the hidden text is never what finds it), or its placeholder
// while it is empty.
std::optional<std::string> shownText(const TextField& field) {
    if (field.text().empty()) return field.placeholder();
    if (!field.isSecureTextEntry()) return field.text();
    std::string dots;
    for (unsigned char c : field.text())
        if ((c & 0xC0) != 0x80) dots += "\u2022";
    return dots;
}

bool showsText(const View& view, const std::string& text) {
    if (auto label = dynamic_cast<const Label*>(&view)) return label->text() == text;
    if (auto button = dynamic_cast<const Button*>(&view)) return button->currentTitle() == text;
    if (auto field = dynamic_cast<const TextField*>(&view)) return shownText(*field) == text;
    return false;
}

bool showsImage(const View& view, const std::string& name) {
    auto named = [&](const ImageRef& image) { return image && image->label() == name; };
    if (auto button = dynamic_cast<const Button*>(&view))
        return named(button->currentImage()) || named(button->currentBackgroundImage());
    if (auto imageView = dynamic_cast<const ImageView*>(&view)) return named(imageView->image());
    return false;
}

// The first visible view, front to back, that `shows` holds for.
template <typename Predicate>
std::shared_ptr<View> findShown(const std::shared_ptr<View>& view, const Predicate& shows) {
    if (view->isHidden() || view->alpha() < 0.01) return nullptr;
    for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it)
        if (auto found = findShown(*it, shows)) return found;
    return shows(*view) ? view : nullptr;
}

template <typename Predicate>
std::shared_ptr<View> findOnScreen(const Predicate& shows) {
    Application::shared().layoutIfNeeded();
    auto windows = Application::shared().visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (auto found = findShown(*it, shows)) return found;
    return nullptr;
}

}  // namespace

std::shared_ptr<View> Input::tap(Point p) { return drag({p, p}); }

std::shared_ptr<View> Input::tap(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    Application::shared().layoutIfNeeded();
    if (auto p = tapPoint(*view)) return tap(*p);
    Rect b = view->bounds();
    return tap(toScreen(*view, Point{b.midX(), b.midY()}));
}

std::shared_ptr<View> Input::drag(const std::vector<Point>& path) {
    if (path.empty()) return nullptr;
    Application::shared().layoutIfNeeded();
    auto target = targetAt(path.front());
    if (!target) return nullptr;
    auto window = target->window;
    auto touch = std::make_shared<Touch>(window, target->location, now());
    window->sendTouch(touch, TouchPhase::Began);
    auto began = touch->view();
    for (std::size_t i = 1; i < path.size(); ++i) {
        Point p = window->layer().convertFromSuperlayer(path[i]);
        if (p == touch->windowLocation()) continue;
        touch->moveTo(p, now());
        window->sendTouch(touch, TouchPhase::Moved);
    }
    window->sendTouch(touch, TouchPhase::Ended);
    return began;
}

void Input::scroll(const std::shared_ptr<ScrollView>& scrollView, Point delta) {
    if (!scrollView) return;
    Application::shared().layoutIfNeeded();
    Rect b = scrollView->bounds();
    Point start = toScreen(*scrollView, Point{b.midX(), b.midY()});
    // The finger moves against the content: to scroll the content by +x it
    // moves left.
    double length = std::hypot(delta.x, delta.y);
    if (!std::isfinite(length)) return;
    int steps = static_cast<int>(std::clamp(std::ceil(length / 10), 1.0, double(kMaximumScrollSteps)));
    std::vector<Point> path{start};
    for (int i = 1; i <= steps; ++i)
        path.push_back(Point{start.x - delta.x * i / steps, start.y - delta.y * i / steps});
    drag(path);
}

bool Input::type(const std::string& text) {
    auto field = focusedField();
    if (!field) return false;
    field->insertText(text);
    return true;
}

bool Input::pressReturn() {
    auto field = focusedField();
    if (!field) return false;
    field->pressReturn();
    return true;
}

bool Input::pressAlertButton(int index) {
    auto alert = Application::shared().topAlert();
    return alert && alert->pressButton(index);
}

bool Input::pressAlertButton(const std::string& title) {
    auto alert = Application::shared().topAlert();
    if (!alert) return false;
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == title) return alert->pressButton(i);
    return false;
}

void Input::rotate(foundation::DeviceOrientation orientation) {
    using foundation::DeviceOrientation;
    foundation::Device::current().setOrientation(orientation);
    std::optional<InterfaceOrientation> interface;
    switch (orientation) {
        case DeviceOrientation::Portrait: interface = InterfaceOrientation::Portrait; break;
        case DeviceOrientation::PortraitUpsideDown: interface = InterfaceOrientation::PortraitUpsideDown; break;
        // The interface turns against the device.
        case DeviceOrientation::LandscapeLeft: interface = InterfaceOrientation::LandscapeRight; break;
        case DeviceOrientation::LandscapeRight: interface = InterfaceOrientation::LandscapeLeft; break;
        default: break;
    }
    if (interface) Application::shared().setStatusBarOrientation(*interface);
    Application::shared().layoutIfNeeded();
}

std::shared_ptr<View> Input::findViewWithText(const std::string& text) {
    return findOnScreen([&](const View& view) { return showsText(view, text); });
}

std::shared_ptr<View> Input::findViewWithImage(const std::string& name) {
    return findOnScreen([&](const View& view) { return showsImage(view, name); });
}

}  // namespace ui
