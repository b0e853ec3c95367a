// A navigation controller: a stack of view controllers under a navigation bar.
// Push and pop take effect at once (the new top's view replaces the old one,
// the bar shows the new top's item); the appearance calls that end a
// transition run on the main run loop after it (0.3 s when animated), and
// isTransitioning is true meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> create(const std::shared_ptr<ViewController>& root);
    NavigationController();

    // Make `root` the only controller (for constructors of subclasses, after
    // make_shared).
    void setRootViewController(const std::shared_ptr<ViewController>& root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;
    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // Pops the top controller unless it is the root; returns it.
    std::shared_ptr<ViewController> popViewController(bool animated);
    void popToRootViewController(bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    bool isTransitioning() const { return transitioning_ || pendingTransitions_ > 0; }
    // The edge swipe that pops the top controller (a pan that begins within 20
    // points of the left edge; it begins only with two or more controllers and
    // no transition running).
    const std::shared_ptr<PanGestureRecognizer>& interactivePopGestureRecognizer();
    // The back transition driven by a pan: it pops when the pan ends more than
    // a third of the view's width to the right. Other pans may call it too.
    void handleNavigationTransition(GestureRecognizer& recognizer);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Lays the bar and the top controller's view out in the container.
    void layoutContainer();

private:
    void showTop(const std::shared_ptr<ViewController>& from, bool animated, bool pushing);
    void updateBar();
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<PanGestureRecognizer> popGesture_;
    std::shared_ptr<GestureRecognizerDelegate> popGestureDelegate_;
    bool barHidden_ = false;
    // A pan driving the back transition.
    bool transitioning_ = false;
    // Push and pop transitions whose end has not come yet (they can overlap).
    unsigned pendingTransitions_ = 0;
};

}  // namespace ui
