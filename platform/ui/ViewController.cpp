/*
 * Loads a controller's view on demand, tracks its appearance state and swaps views in and out of a
 * window for presentation. A presentation is recorded on the outermost container: the presenter
 * owns the presented controller through `presented_`, and the link back in `presenting_` is weak.
 * The view tree and the will-appear calls change at once, while the did-appear calls and the
 * completion are posted to the main run loop. beginAppearance and endAppearance share
 * `appearance_`, which drops repeated calls. A segue ends in a push or in presentViewController.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace ui {

std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

ViewController::ViewController() : navigationItem_(std::make_shared<NavigationItem>()) {}

ViewController::~ViewController() = default;

ViewRef ViewController::view() {
    // `loading_` stops recursion: a loadView or builder that calls view() before setting one gets
    // null back instead of starting a second load.
    if (!view_ && !loading_) {
        auto keep = shared_from_this();
        loading_ = true;
        loadView();
        // Covers an overridden loadView that set nothing and a builder that returned null, so
        // viewDidLoad finds a view in place.
        if (!view_) setView(View::create(Screen::main().bounds()));
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    if (viewBuilder_) setView(viewBuilder_(*this));
    else setView(View::create(Screen::main().bounds()));
}

void ViewController::setView(const ViewRef& view) {
    // The replaced view loses its link to this controller first. Setting the same view again skips
    // this and only renews the link.
    if (view_ && view_ != view) view_->setViewController({});
    view_ = view;
    if (view_) view_->setViewController(weak_from_this());
}

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = title;
    navigationItem_->setTitle(std::move(title));
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller asking for its own gets an
    // enclosing one or null, not itself.
    for (auto p = parent_.lock(); p; p = p->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // Climbs from this controller through its parents, because presentViewController stores the
    // link on the outermost container and not on the child that asked.
    for (const ViewController* vc = this; vc;) {
        if (vc->presented_) return vc->presented_;
        auto parent = vc->parent_.lock();
        vc = parent.get();
    }
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (const ViewController* vc = this; vc;) {
        if (auto p = vc->presenting_.lock()) return p;
        auto parent = vc->parent_.lock();
        vc = parent.get();
    }
    return nullptr;
}

namespace {
std::shared_ptr<ViewController> outermost(std::shared_ptr<ViewController> vc) {
    while (auto p = vc->parentViewController()) vc = p;
    return vc;
}

void afterTransition(bool animated, std::function<void()> work) {
    // Even a delay of 0 goes through the run loop, so the work runs after the presenting or
    // dismissing call has returned.
    foundation::RunLoop::main().postDelayed(animated ? TransitionDuration : 0, std::move(work));
}
}  // namespace

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc) return;
    // The whole container is covered, not just one child: a controller inside a navigation
    // controller presents from the outermost parent.
    auto presenter = outermost(shared_from_this());
    if (presenter->presented_) {
        foundation::systemLog("Warning: attempt to present a view controller on one that is already presenting");
        return;
    }
    // isViewLoaded is tested first, so a presentation that is going to be refused does not load
    // the presenter's view.
    auto window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!window) {
        foundation::systemLog("Warning: attempt to present a view controller whose presenter's view is not in a window");
        return;
    }
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    // Loading comes before beginAppearance, so viewDidLoad runs ahead of viewWillAppear.
    auto view = vc->view();
    view->setFrame(window->bounds());
    vc->beginAppearance(true, animated);
    presenter->beginAppearance(false, animated);
    window->addSubview(view);
    auto presenterView = presenter->view();
    auto home = presenterView->superview();
    // The place must be read before removeFromSuperview loses it. With siblings [a, presenter's
    // view, b] the stored index is 1, and dismissal inserts the view at 1 again.
    presenter->homeOfView_ = home;
    presenter->indexInHome_ = 0;
    if (home) {
        const auto& siblings = home->subviews();
        presenter->indexInHome_ = static_cast<std::size_t>(
            std::find(siblings.begin(), siblings.end(), presenterView) - siblings.begin());
    }
    presenterView->removeFromSuperview();
    // The captured pointers keep both controllers alive until their end calls have run, even if
    // the caller drops them during the transition.
    afterTransition(animated, [vc, presenter, animated, completion = std::move(completion)] {
        presenter->endAppearance(false, animated);
        vc->endAppearance(true, animated);
        if (completion) completion();
    });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    auto outer = outermost(shared_from_this());
    // If A presents B and B presents nothing, a dismissal asked of either one resolves to
    // presenter A and target B. If B presents C, asking B dismisses only C.
    auto presenter = outer->presented_ ? outer : presentingViewController();
    if (!presenter || !presenter->presented_) return;
    auto target = presenter->presented_;
    // Whatever the dismissed controller presents goes with it.
    if (target->presented_) target->dismissViewController(false);
    // Read after the nested dismissal, which puts the target's view back into the tree, and before
    // that view is removed below.
    auto window = target->view()->window();
    target->beginAppearance(false, animated);
    presenter->beginAppearance(true, animated);
    // The presenter's view goes back where it was (the window's bottom when
    // that place is gone).
    if (auto home = presenter->homeOfView_.lock()) home->insertSubview(presenter->view(), presenter->indexInHome_);
    else if (window) window->insertSubview(presenter->view(), 0);
    presenter->homeOfView_.reset();
    target->view()->removeFromSuperview();
    // The local `target` still owns the controller here, so the two lines that follow can use it.
    presenter->presented_.reset();
    target->presenting_.reset();
    afterTransition(animated, [target, presenter, animated, completion = std::move(completion)] {
        target->endAppearance(false, animated);
        presenter->endAppearance(true, animated);
        if (completion) completion();
    });
}

void ViewController::setStoryboard(std::shared_ptr<Storyboard> sb, std::optional<std::string> identifier) {
    storyboard_ = std::move(sb);
    sceneIdentifier_ = std::move(identifier);
}

bool ViewController::performSegue(const std::string& identifier, const void* sender) {
    if (!storyboard_ || !sceneIdentifier_) return false;
    // The segue is looked up by this controller's scene identifier as well as its own name, so
    // both must be set, as must the storyboard.
    auto target = storyboard_->segue(*sceneIdentifier_, identifier);
    if (!target) {
        foundation::systemLog("Storyboard " + storyboard_->name() + " has no segue " + identifier);
        return false;
    }
    auto destination = storyboard_->instantiateViewController(target->destination);
    if (!destination) return false;
    auto self = shared_from_this();
    StoryboardSegue segue(identifier, self, destination);
    // Runs before the destination is pushed or presented, so an override can still hand data to
    // it.
    prepareForSegue(segue, sender);
    auto nav = navigationController();
    // A Show segue outside a navigation controller falls back to presentation, as does a segue of
    // another kind.
    if (target->kind == SegueKind::Show && nav) nav->pushViewController(destination, true);
    else presentViewController(destination, true);
    return true;
}

Responder* ViewController::nextResponder() const {
    // Reads `view_` directly, so asking for the next responder does not trigger a load.
    if (view_) return view_->superview().get();
    return nullptr;
}

void ViewController::beginAppearance(bool appearing, bool animated) {
    auto keep = shared_from_this();
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        // The state changes before the hook is called, so a hook that causes the same begin again
        // finds it already recorded and nothing is repeated.
        appearance_ = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearance(bool appearing, bool animated) {
    auto keep = shared_from_this();
    if (appearing) {
        if (appearance_ == Appearance::Appeared) return;
        // From Disappeared, for example, this makes the state Appearing and calls viewWillAppear
        // before viewDidAppear follows.
        if (appearance_ != Appearance::Appearing) beginAppearance(true, animated);
        appearance_ = Appearance::Appeared;
        viewDidAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared) return;
        if (appearance_ != Appearance::Disappearing) beginAppearance(false, animated);
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated);
    }
}

}  // namespace ui
