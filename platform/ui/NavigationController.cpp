/*
 * Keeps a stack of controllers and shows the last one in a container view with the bar above it.
 * Each stack operation edits the stack and parents first and then, if the view is loaded, calls
 * showTop, which swaps views, refreshes the bar and posts the closing appearance calls to the run
 * loop. Before loading, only the stack changes, and loadView later builds from whatever is on top.
 * The back button and the edge swipe both end in popViewController.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// The container view: lays out the bar and the top controller's view.
class NavigationContainerView : public View {
public:
    NavigationContainerView(const Rect& frame, std::weak_ptr<NavigationController> nav) : View(frame), nav_(std::move(nav)) {}
    void layoutSubviews() override {
        if (auto nav = nav_.lock()) nav->layoutContainer();
    }

private:
    // Weak because the controller owns this view; a strong reference back would keep both alive
    // for ever.
    std::weak_ptr<NavigationController> nav_;
};

// The edge swipe begins only with something to pop and no transition running.
class PopGestureDelegate : public GestureRecognizerDelegate {
public:
    explicit PopGestureDelegate(std::weak_ptr<NavigationController> nav) : nav_(std::move(nav)) {}
    std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer&) override {
        auto nav = nav_.lock();
        return nav && nav->viewControllers().size() > 1 && !nav->isTransitioning();
    }

private:
    std::weak_ptr<NavigationController> nav_;
};

}  // namespace

std::shared_ptr<NavigationController> NavigationController::create(const std::shared_ptr<ViewController>& root) {
    // The root is set after construction because setRootViewController calls shared_from_this,
    // which needs an existing shared owner.
    auto nav = std::make_shared<NavigationController>();
    nav->setRootViewController(root);
    return nav;
}

NavigationController::NavigationController() = default;

void NavigationController::setRootViewController(const std::shared_ptr<ViewController>& root) {
    // Read before the stack is cleared, since showTop needs the outgoing controller to take its
    // view down.
    auto from = topViewController();
    for (auto& vc : stack_) vc->setParent(nullptr);
    stack_.clear();
    if (root) {
        root->setParent(shared_from_this());
        stack_.push_back(root);
    }
    if (isViewLoaded()) showTop(from, false, false);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    if (!bar_) bar_ = NavigationBar::create();
    return bar_;
}

const std::shared_ptr<PanGestureRecognizer>& NavigationController::interactivePopGestureRecognizer() {
    if (!popGesture_) {
        std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
        popGesture_ = PanGestureRecognizer::create([weak](GestureRecognizer& g) {
            if (auto nav = weak.lock()) nav->handleNavigationTransition(g);
        });
        popGesture_->setLeftEdgeWidth(20);
        popGesture_->setMaximumNumberOfTouches(1);
        // The controller holds the delegate in a member as well as handing it to the recognizer,
        // so its lifetime does not depend on how the recognizer stores it.
        popGestureDelegate_ = std::make_shared<PopGestureDelegate>(weak);
        popGesture_->setDelegate(popGestureDelegate_);
    }
    return popGesture_;
}

void NavigationController::loadView() {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto container = std::make_shared<NavigationContainerView>(Screen::main().bounds(), self);
    setView(container);
    container->addSubview(navigationBar());
    container->addGestureRecognizer(interactivePopGestureRecognizer());
    // Index 0 puts the content behind the bar, which was added first and has to stay in front.
    if (auto top = topViewController()) container->insertSubview(top->view(), 0);
    updateBar();
    layoutContainer();
}

void NavigationController::layoutContainer() {
    if (!isViewLoaded()) return;
    auto container = view();
    Rect b = container->bounds();
    auto bar = navigationBar();
    bar->setFrame(Rect(0, StatusBarHeight, b.size.width, NavigationBarHeight));
    bar->setHidden(barHidden_);
    // The top view is resized only while it sits in this container. It gets the full bounds, so
    // its content runs under the bar, which covers y from 20 to 64.
    if (auto top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == container)
        top->view()->setFrame(b);
}

void NavigationController::updateBar() {
    auto top = topViewController();
    std::shared_ptr<NavigationItem> back;
    // With a stack of A, B, C the bar shows C's item and takes the back button from B; a lone root
    // gets no back item.
    if (stack_.size() > 1) back = stack_[stack_.size() - 2]->navigationItemRef();
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    navigationBar()->showItem(top ? top->navigationItemRef() : nullptr, back, [weak] {
        if (auto nav = weak.lock()) nav->popViewController(true);
    });
}

// Expects the stack to be changed already: `from` is the controller that was on top before, and
// the new top is read from the stack. Either may be null.
void NavigationController::showTop(const std::shared_ptr<ViewController>& from, bool animated, bool) {
    auto keep = shared_from_this();
    auto container = view();
    auto top = topViewController();
    bool onScreen = container->window() != nullptr;
    // The same controller is still on top, so it gets no appearance calls and no transition is
    // counted; only the bar is refreshed.
    if (from == top) {
        updateBar();
        return;
    }
    if (top) top->view();  // the new screen loads before the old one starts to leave
    if (from) {
        if (onScreen) from->beginAppearance(false, animated);
        if (from->isViewLoaded() && from->view()->superview() == container) from->view()->removeFromSuperview();
    }
    if (top) {
        auto v = top->view();
        v->setFrame(container->bounds());
        if (onScreen) top->beginAppearance(true, animated);
        container->insertSubview(v, 0);
    }
    updateBar();
    // A counter rather than a flag, because transitions overlap: two animated pushes 0.1 s apart
    // raise it to 2, and it falls to 1 at 0.3 s and 0 at 0.4 s.
    ++pendingTransitions_;
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(keep);
    // Even without animation the end is posted, not run inline. The lambda owns `from` and `top`,
    // so a popped controller lives until its endAppearance, while the navigation controller is
    // held weakly and may go earlier. onScreen is captured at the start so that the end calls
    // match the begin calls made above.
    foundation::RunLoop::main().postDelayed(animated ? TransitionDuration : 0, [weak, from, top, animated, onScreen] {
        auto nav = weak.lock();
        if (nav) --nav->pendingTransitions_;
        if (!onScreen) return;
        if (from) from->endAppearance(false, animated);
        if (top) top->endAppearance(true, animated);
    });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    // A controller can be in the stack only once; pushing null or one already there does nothing.
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    auto from = topViewController();
    vc->setParent(shared_from_this());
    stack_.push_back(vc);
    if (isViewLoaded()) showTop(from, animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    popped->setParent(nullptr);
    if (isViewLoaded()) showTop(popped, animated, false);
    return popped;
}

void NavigationController::popToRootViewController(bool animated) {
    if (stack_.size() <= 1) return;
    // From A, B, C only C is handed to showTop. B was covered and not showing, so it loses its
    // parent but gets no appearance calls.
    auto from = stack_.back();
    for (std::size_t i = 1; i < stack_.size(); ++i) stack_[i]->setParent(nullptr);
    stack_.resize(1);
    if (isViewLoaded()) showTop(from, animated, false);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // The flag is stored because layoutContainer applies it to the bar again on every layout.
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
}

void NavigationController::handleNavigationTransition(GestureRecognizer& recognizer) {
    // Null for a recognizer that is not a pan; such a recognizer can still start and end the
    // transition state but does not pop.
    auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
    switch (recognizer.state()) {
        case GestureState::Began:
            if (stack_.size() > 1) transitioning_ = true;
            break;
        case GestureState::Ended: {
            // Cleared before the pop, whose own pending count then keeps isTransitioning true
            // until the pop has finished.
            transitioning_ = false;
            double width = isViewLoaded() ? view()->bounds().size.width : 0;
            // With a width of 320 the limit is about 106.7, so a drag of 107 points pops and one
            // of 106 does not. A leftward drag is negative and stays.
            if (pan && pan->translationInView(isViewLoaded() ? view().get() : nullptr).x > width / 3)
                popViewController(true);
            break;
        }
        case GestureState::Cancelled:
        case GestureState::Failed:
            transitioning_ = false;
            break;
        default:
            break;
    }
}

void NavigationController::viewWillAppear(bool animated) {
    // Passes the container's own appearance on to the top controller. This covers a controller
    // pushed while off screen, for which showTop makes no appearance calls.
    if (auto top = topViewController()) top->beginAppearance(true, animated);
}
void NavigationController::viewDidAppear(bool animated) {
    if (auto top = topViewController()) top->endAppearance(true, animated);
}
void NavigationController::viewWillDisappear(bool animated) {
    if (auto top = topViewController()) top->beginAppearance(false, animated);
}
void NavigationController::viewDidDisappear(bool animated) {
    if (auto top = topViewController()) top->endAppearance(false, animated);
}

}  // namespace ui
