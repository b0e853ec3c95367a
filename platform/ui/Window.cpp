/*
 * Hosts a root controller's view, registers the window with the application and routes touches to
 * views and gesture recognizers. Root changes and makeKeyAndVisible drive the controller's
 * appearance calls, which are held back while the window is hidden. A touch is hit-tested once,
 * when it begins; its entry in `deliveries_` then carries the view and recognizers through later
 * phases until it ends or is cancelled.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace ui {

std::shared_ptr<Window> Window::create(const Rect& frame) {
    auto window = std::make_shared<Window>(frame);
    // Registration takes a shared pointer, which does not exist yet inside the constructor, so it
    // is done here.
    Application::shared().registerWindow(window);
    return window;
}

Window::Window(const Rect& frame) : View(frame) { setHidden(true); }

Window::~Window() { Application::shared().unregisterWindow(this); }

void Window::setOrderStamp() { order_ = Application::shared().nextOrderStamp(); }

void Window::setRootViewController(const std::shared_ptr<ViewController>& root) {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().registerWindow(self);
    // Setting the same root again leaves its view in place and makes no appearance calls.
    if (root == root_) return;
    auto old = root_;
    bool visible = !isHidden();
    if (old) {
        // The begin call comes before the view leaves the window and the end call after it. A
        // hidden window makes neither.
        if (visible && old->isAppeared()) old->beginAppearance(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible && old->isViewLoaded()) old->endAppearance(false, false);
    }
    root_ = root;
    if (root) {
        auto v = root->view();
        v->setFrame(bounds());
        // While the window is hidden the root is only installed; makeKeyAndVisible makes its
        // appearance calls later.
        if (visible) root->beginAppearance(true, false);
        // Index 0 keeps the root's view behind other subviews, such as the view of a presented
        // controller.
        insertSubview(v, 0);
        if (visible) root->endAppearance(true, false);
    }
}

void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().registerWindow(self);
    bool wasHidden = isHidden();
    setHidden(false);
    setOrderStamp();
    // Showing a window that is already visible only renews its order stamp and key status.
    if (wasHidden && root_ && !root_->isAppeared()) {
        root_->beginAppearance(true, false);
        root_->endAppearance(true, false);
    }
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().registerWindow(self);
    Application::shared().setKeyWindow(self);
}

void Window::resignKeyWindow() { Application::shared().clearKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

std::string Window::renderAttributes() const {
    std::string out = " level=" + formatNumber(level_);
    if (isKeyWindow()) out += " key";
    return out;
}

void Window::sendTouch(const TouchRef& touch, TouchPhase phase) {
    // Holds the window for the whole delivery, since a handler may drop the last other reference
    // to it.
    auto self = shared_from_this();
    Event event{foundation::RunLoop::main().now()};
    TouchSet set({touch});
    touch->setPhase(phase);

    if (phase == TouchPhase::Began) {
        auto hit = hitTest(touch->windowLocation());
        if (!hit) return;
        touch->setView(hit);
        Delivery d;
        d.view = hit;
        // Recognizers are collected from the hit view outwards, so those on inner views come first
        // and get the touch first.
        for (auto v = hit; v; v = v->superview())
            for (const auto& g : v->gestureRecognizers())
                if (g->isEnabled()) d.recognizers.push_back(g);
        // Stored before any handler runs, while the loop below walks the local `d` and not the
        // stored entry.
        deliveries_[touch.get()] = d;
        for (auto& g : d.recognizers) g->touchesBegan(set);
        hit->touchesBegan(set, event);
        return;
    }

    auto it = deliveries_.find(touch.get());
    if (it == deliveries_.end()) return;
    Delivery& d = it->second;
    // The first recognizer in list order that has begun, changed or ended owns the touch; null
    // means they are still competing.
    auto active = [&]() -> std::shared_ptr<GestureRecognizer> {
        for (auto& g : d.recognizers) {
            auto s = g->state();
            if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended) return g;
        }
        return nullptr;
    };
    // Once one recognizer has recognized, it alone sees the touch.
    auto deliver = [&](auto&& call) {
        if (auto g = active()) {
            call(*g);
            return;
        }
        auto recognizers = d.recognizers;
        for (auto& g : recognizers) {
            if (g->state() == GestureState::Failed) continue;
            call(*g);
            // With recognizers [a, b, c], if b recognizes during this call, c does not see this
            // event, and later events go to b alone.
            if (active()) break;
        }
    };
    // The view is told of the cancellation once; the flag then keeps later moves and the end from
    // it.
    auto cancelView = [&]() {
        if (d.cancelled) return;
        auto g = active();
        if (g && g->cancelsTouchesInView()) {
            d.cancelled = true;
            d.view->touchesCancelled(set, event);
        }
    };

    switch (phase) {
        case TouchPhase::Moved:
            deliver([&](GestureRecognizer& g) { g.touchesMoved(set); });
            cancelView();
            if (!d.cancelled) d.view->touchesMoved(set, event);
            break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled: {
            if (phase == TouchPhase::Ended) deliver([&](GestureRecognizer& g) { g.touchesEnded(set); });
            else deliver([&](GestureRecognizer& g) { g.touchesCancelled(set); });
            // Checked before the end is passed on: when a recognizer succeeds on this very event
            // and cancels touches, the view gets touchesCancelled instead of touchesEnded.
            cancelView();
            if (!d.cancelled) {
                if (phase == TouchPhase::Ended) d.view->touchesEnded(set, event);
                else d.view->touchesCancelled(set, event);
            }
            for (auto& g : d.recognizers) g->reset();
            // `d` refers into the map, so the entry can go only after its last use above.
            deliveries_.erase(touch.get());
            break;
        }
        default:
            break;
    }
}

}  // namespace ui
