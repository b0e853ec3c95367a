// View controllers: a screen's controller. Its view is loaded on first access
// (loadView, then viewDidLoad); it is told when its view appears and
// disappears; it presents and dismisses other controllers; it has a navigation
// item for the bar of a navigation controller; it performs the segues of the
// storyboard it came from.
//
// Presentation and dismissal take effect at once (the presented view covers
// the window, or leaves it); viewDidAppear / viewDidDisappear and the
// completion run on the main run loop after the transition (0.3 s when
// animated, else on the next turn of the loop).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class Storyboard;
class StoryboardSegue;

constexpr double TransitionDuration = 0.3;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    static std::shared_ptr<ViewController> create();
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // ---- the view ---------------------------------------------------------
    // Loads the view on first access.
    ViewRef view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Builds the view: the view builder's view when one is set (scenes), else a
    // plain view the size of the screen.
    virtual void loadView();
    void setView(const ViewRef& view);
    // Scenes set this so that the view, its subviews and outlets are built
    // when the view loads.
    void setViewBuilder(std::function<ViewRef(ViewController&)> builder) { viewBuilder_ = std::move(builder); }

    // ---- life cycle ---------------------------------------------------------
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void updateViewConstraints() {}
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool adjusts) { adjustsInsets_ = adjusts; }

    // ---- title and bar items -----------------------------------------------
    const std::optional<std::string>& title() const { return title_; }
    // Also the navigation item's title.
    virtual void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return *navigationItem_; }
    const std::shared_ptr<NavigationItem>& navigationItemRef() const { return navigationItem_; }

    // ---- containment and presentation ----------------------------------------
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    // The navigation controller this controller (or an ancestor) is in.
    std::shared_ptr<NavigationController> navigationController() const;
    // The controller that presented this one (or its container).
    std::shared_ptr<ViewController> presentingViewController() const;
    // The controller presented by this one or by its container.
    std::shared_ptr<ViewController> presentedViewController() const;
    // Present `vc` over this controller's window. Refused (with a log line)
    // when this controller already presents one or its view is in no window.
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    // Dismiss what this controller (or its container) presents, with whatever
    // that presents in turn; when it presents nothing, ask the controller that
    // presented it (or its container) to dismiss it.
    void dismissViewController(bool animated, std::function<void()> completion = {});

    // ---- storyboards ----------------------------------------------------------
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    const std::optional<std::string>& storyboardIdentifier() const { return sceneIdentifier_; }
    void setStoryboard(std::shared_ptr<Storyboard> sb, std::optional<std::string> identifier);
    // Perform the storyboard segue `identifier` from this controller's scene:
    // the destination is made, prepareForSegue is called, and it is pushed onto
    // the navigation controller (show) or presented. False when the storyboard
    // has no such segue.
    bool performSegue(const std::string& identifier, const void* sender = nullptr);
    virtual void prepareForSegue(StoryboardSegue& segue, const void* sender) {}

    // ---- responder -------------------------------------------------------------
    // The superview of this controller's view.
    Responder* nextResponder() const override;

    // ---- containment and appearance (navigation and windows) ----------------
    void setParent(const std::shared_ptr<ViewController>& parent) { parent_ = parent; }
    // Appearance transitions. Each call is made once per transition: a begin
    // that repeats the current direction is ignored, and an end without its
    // begin makes the begin call first.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }

private:
    ViewRef view_;
    std::function<ViewRef(ViewController&)> viewBuilder_;
    std::optional<std::string> title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::weak_ptr<ViewController> parent_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<ViewController> presented_;
    // Where this controller's view was when it presented: dismissal puts it
    // back there.
    std::weak_ptr<View> homeOfView_;
    std::size_t indexInHome_ = 0;
    std::shared_ptr<Storyboard> storyboard_;
    std::optional<std::string> sceneIdentifier_;
    bool adjustsInsets_ = true;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance_ = Appearance::Disappeared;
    bool loading_ = false;
};

}  // namespace ui
