/*
 * Gives a navigation controller white-on-red bar colours and, on request, a back gesture that is
 * not bound to the screen edge. viewDidLoad applies the colours; overrideGesture replaces the
 * platform's edge swipe with a pan that drives the same transition, and
 * gestureRecognizerShouldBegin decides whether that pan may start.
 */
#include "sdk/view/KVBASENav.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Control.h"

std::shared_ptr<KVBASENav> KVBASENav::create(const std::shared_ptr<ui::ViewController>& root) {
    auto nav = std::make_shared<KVBASENav>();
    nav->setRootViewController(root);
    return nav;
}

KVBASENav::KVBASENav() = default;

void KVBASENav::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    initView();
}

void KVBASENav::overrideGesture() {
    // Once per controller: a second call would add a second pan.
    if (!fullScreenPop_) installFullScreenPopGesture();
}

void KVBASENav::installFullScreenPopGesture() {
    const auto& edgeSwipe = interactivePopGestureRecognizer();
    // Switched off so that the two gestures do not compete for the same transition.
    edgeSwipe->setEnabled(false);
    auto self = std::static_pointer_cast<KVBASENav>(shared_from_this());
    // Weak, since the controller holds the pan and the pan holds the handler.
    std::weak_ptr<KVBASENav> weak = self;
    fullScreenPop_ = ui::PanGestureRecognizer::create();
    fullScreenPop_->setMaximumNumberOfTouches(1);
    fullScreenPop_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self));
    // The platform's own handler of the back transition, driven by this pan.
    fullScreenPop_->addTarget([weak](ui::GestureRecognizer& pan) {
        if (auto nav = weak.lock()) nav->handleNavigationTransition(pan);
    });
    auto host = edgeSwipe->view();
    // Without a view under the edge swipe, the controller's own view takes the pan.
    if (!host) host = view();
    host->addGestureRecognizer(fullScreenPop_);
}

void KVBASENav::initView() {
    // Set on the class, so it is not limited to this controller's items.
    ui::BarButtonItem::setAppearanceTitleTextAttributes(ui::TextAttributes{ui::Color::whiteColor(), std::nullopt},
                                                        ui::ControlStateNormal);
    navigationBar()->setTintColor(ui::Color::whiteColor());
    navigationBar()->setBarTintColor(ui::Color::redColor());
}

std::optional<bool> KVBASENav::gestureRecognizerShouldBegin(ui::GestureRecognizer&) {
    // With only the root on the stack there is nothing to go back to.
    if (viewControllers().size() == 1) return false;
    return !isTransitioning();
}
