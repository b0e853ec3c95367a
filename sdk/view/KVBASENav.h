// The SDK's navigation controller, in which the payment centre and the
// floating helper's pages are presented: a red bar with white tint, and white
// titles on every bar button item of the application from its first load on.
//
// It can also install a full-screen back swipe (overrideGesture): a pan
// anywhere on the screen drives the back transition in place of the edge
// swipe; as the pan's delegate the controller keeps it from starting on the
// root screen or during a transition.
#pragma once

#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"

class KVBASENav : public ui::NavigationController, public ui::GestureRecognizerDelegate {
public:
    static std::shared_ptr<KVBASENav> create(const std::shared_ptr<ui::ViewController>& root);
    KVBASENav();

    // Sets up the bar (initView).
    void viewDidLoad() override;
    // Installs the full-screen back swipe, once per controller: the edge
    // swipe is disabled and a one-finger pan on its view drives the back
    // transition.
    void overrideGesture();
    // White titles for every bar button item (application-wide, normal
    // state), white tint and pure red bar tint on the bar.
    void initView();
    // No with exactly one screen on the stack, no during a transition, else yes.
    std::optional<bool> gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    // The full-screen back swipe, once installed.
    const std::shared_ptr<ui::PanGestureRecognizer>& fullScreenPopGesture() const { return fullScreenPop_; }

private:
    void installFullScreenPopGesture();
    std::shared_ptr<ui::PanGestureRecognizer> fullScreenPop_;
};
