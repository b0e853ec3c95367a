/*
 * Drives view controllers, navigation, storyboards and nibs against a live window and checks what
 * an app would see. Most tests install or present a screen, then step time with advance(), so they
 * can look at the state both during a transition and after it. Screens write their life cycle
 * calls into the fixture's journal, and comparing it whole checks the order of the calls as well
 * as their number. Changes to the hierarchy show at once, while completions and the closing
 * appearance calls wait for the animation's end.
 */
#include "platform/ui/Button.h"
#include "platform/ui/Input.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/Storyboard.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Logs its life cycle into a shared journal.
class Screen1 : public ViewController {
public:
    // The journal is borrowed, not owned, and may be null: tests that don't care about the call
    // order pass nullptr.
    Screen1(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}
    void viewDidLoad() override { note("didLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    // Records the segue's identifier, so a test can tell that the source screen was asked before
    // the segue went on.
    void prepareForSegue(StoryboardSegue& segue, const void*) override { note("prepare " + segue.identifier()); }
    void note(const std::string& what) {
        // Entries read "<name> <event>", which keeps several screens apart in one journal.
        if (journal_) journal_->push_back(name_ + " " + what);
    }

private:
    std::string name_;
    std::vector<std::string>* journal_;
};

// Fixture with a root screen already in the key window and an empty journal, so each test's
// journal starts with its own actions.
class Controllers : public UiTest {
protected:
    // The base fixture goes first, as the key window is asked for right after it. Clearing comes
    // last: it drops whatever the root logged while it was installed, which would otherwise lead
    // every expected list.
    void SetUp() override {
        UiTest::SetUp();
        window = keyWindow();
        root = std::make_shared<Screen1>("root", &journal);
        window->setRootViewController(root);
        journal.clear();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Screen1> root;
    std::vector<std::string> journal;
};

}  // namespace

TEST_F(Controllers, ViewLoadsOnFirstAccessOnce) {
    auto vc = std::make_shared<Screen1>("vc", &journal);
    // Creating a controller must not build its view; asking isViewLoaded() must not either.
    EXPECT_FALSE(vc->isViewLoaded());
    auto v = vc->view();
    // The second access has to give the very same view. Together with the single journal entry
    // below, this shows that loading ran once.
    EXPECT_EQ(vc->view(), v);
    // No appearance calls are expected: the view was loaded but never put into a window.
    EXPECT_EQ(journal, std::vector<std::string>{"vc didLoad"});
    EXPECT_EQ(v->frame(), Screen::main().bounds());
    // The controller follows its view in the responder chain.
    EXPECT_EQ(v->nextResponder(), vc.get());
}

TEST_F(Controllers, PresentThenDismissRunsCompletionsAfterTheAnimation) {
    auto panel = std::make_shared<Screen1>("panel", &journal);
    int presented = 0, dismissed = 0;
    // Animated, so the counter must stay at 0 until the whole transition has passed.
    root->presentViewController(panel, true, [&] { ++presented; });
    // The links between the two screens and the panel's place in the window are set up at once,
    // not when the animation ends.
    EXPECT_EQ(root->presentedViewController(), panel);
    EXPECT_EQ(panel->presentingViewController(), root);
    EXPECT_EQ(panel->view()->window(), window);
    EXPECT_EQ(presented, 0);
    // The two steps enclose the end of the animation: 0.01 before it the completion has not run,
    // and with the last 0.01 it has.
    advance(TransitionDuration - 0.01);
    EXPECT_EQ(presented, 0);
    advance(0.01);
    EXPECT_EQ(presented, 1);
    // The panel is loaded before it is told that it will appear. Later the root's didDisappear
    // comes before the panel's didAppear.
    EXPECT_EQ(journal, (std::vector<std::string>{"panel didLoad", "panel willAppear", "root willDisappear",
                                                 "root didDisappear", "panel didAppear"}));

    // Presenting twice is refused.
    root->presentViewController(std::make_shared<Screen1>("other", nullptr), false);
    // The first panel stays in place; the refused screen does not replace it.
    EXPECT_EQ(root->presentedViewController(), panel);

    journal.clear();
    // Called on the presented screen itself, which has to close its own presentation rather than
    // look for one it presents.
    panel->dismissViewController(true, [&] { ++dismissed; });
    // Before any time passes, the link is gone, the panel is out of the window and the root's view
    // is back in it. Only the completion and the "did" calls wait.
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(panel->view()->window());
    EXPECT_EQ(root->view()->window(), window);
    EXPECT_EQ(dismissed, 0);
    advance(TransitionDuration);
    EXPECT_EQ(dismissed, 1);
    // The panel's "will" call leads here as it did when presenting. In the "did" calls, the screen
    // that leaves comes first both ways.
    EXPECT_EQ(journal, (std::vector<std::string>{"panel willDisappear", "root willAppear", "panel didDisappear",
                                                 "root didAppear"}));
}

TEST_F(Controllers, ContainerPresentsForItsChildren) {
    auto first = std::make_shared<Screen1>("first", nullptr);
    auto nav = NavigationController::create(first);
    window->setRootViewController(nav);
    auto sheet = std::make_shared<Screen1>("sheet", nullptr);
    // The child asks, but the container presents. Both then report the sheet as presented, while
    // the sheet names the container as its presenter.
    first->presentViewController(sheet, false);
    EXPECT_EQ(nav->presentedViewController(), sheet);
    EXPECT_EQ(first->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), nav);
    // The child's dismiss takes away what its container presents.
    first->dismissViewController(false);
    EXPECT_FALSE(nav->presentedViewController());
    // Dismissing removes only the sheet; the container stays in the window as its root.
    EXPECT_EQ(nav->view()->window(), window);
}

// A screen whose view lies inside another screen's view presents: once the
// presentation is dismissed its view is back in its place, not at the window's
// bottom.
TEST_F(Controllers, DismissPutsThePresentersViewBackWhereItWas) {
    // The inner screen's view gets a sibling on each side, so a view put back at the wrong index
    // shows up in the order of the subviews.
    auto holder = View::create(Rect(0, 0, 100, 100));
    root->view()->addSubview(holder);
    auto inner = std::make_shared<Screen1>("inner", nullptr);
    auto before = View::create(), after = View::create();
    holder->addSubview(before);
    holder->addSubview(inner->view());
    holder->addSubview(after);

    inner->presentViewController(std::make_shared<Screen1>("sheet", nullptr), true);
    advance(TransitionDuration);
    // Once the sheet fully covers it, the presenter's view is out of the hierarchy, so its old
    // parent and index must be remembered for the way back.
    EXPECT_FALSE(inner->view()->superview());
    inner->dismissViewController(true);
    // Checked before time advances: the view returns to index 1, between its siblings, as soon as
    // the dismissal starts.
    EXPECT_EQ(holder->subviews(), (std::vector<ViewRef>{before, inner->view(), after}));
    // The window holds the root's view alone, so neither the sheet's view nor the presenter's was
    // left in it.
    EXPECT_EQ(window->subviews(), std::vector<ViewRef>{root->view()});
    // Lets the dismissal's animation run out before the test ends.
    advance(TransitionDuration);
}

TEST_F(Controllers, PresentingNeedsAWindow) {
    // This controller's view was never added to a window, so there is nowhere to present.
    auto loose = ViewController::create();
    bool called = false;
    loose->presentViewController(ViewController::create(), false, [&] { called = true; });
    // Waiting a full second shows that the completion was dropped, not merely delayed.
    advance(1);
    EXPECT_FALSE(called);
    EXPECT_FALSE(loose->presentedViewController());
}

TEST_F(Controllers, PushedThenPoppedScreen) {
    auto first = std::make_shared<Screen1>("first", &journal);
    auto nav = NavigationController::create(first);
    // Presenting the navigation controller first lets the end of the test check how a child's
    // dismiss reaches it. The entries this causes are cleared before the push.
    root->presentViewController(nav, false);
    advance(0);
    journal.clear();

    auto second = std::make_shared<Screen1>("second", &journal);
    nav->pushViewController(second, true);
    // The stack and the hierarchy change right away, though the push is animated: the new view
    // already lies in the navigation controller's view and the old one is out. isTransitioning()
    // tells that the animation still runs.
    EXPECT_EQ(nav->topViewController(), second);
    EXPECT_EQ(second->navigationController(), nav);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_EQ(second->view()->superview(), nav->view());
    EXPECT_FALSE(first->view()->superview());
    advance(TransitionDuration);
    EXPECT_FALSE(nav->isTransitioning());
    // Unlike a presentation, a push tells the leaving screen first in both halves. The new
    // screen's view is loaded before either is told.
    EXPECT_EQ(journal, (std::vector<std::string>{"second didLoad", "first willDisappear", "second willAppear",
                                                 "first didDisappear", "second didAppear"}));

    journal.clear();
    // Pop hands back the removed screen. The stack is down to one and the link to the navigation
    // controller is cut before the animation has run.
    EXPECT_EQ(nav->popViewController(true), second);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(second->navigationController());
    advance(TransitionDuration);
    EXPECT_EQ(journal, (std::vector<std::string>{"second willDisappear", "first willAppear", "second didDisappear",
                                                 "first didAppear"}));
    // With one screen left there is nothing to pop, so the result is null.
    EXPECT_FALSE(nav->popViewController(true));  // the root stays

    // A child's dismiss closes the whole presented navigation controller.
    first->dismissViewController(false);
    // Neither the child nor the navigation controller presents anything here, so the dismissal
    // goes up to the root, which presented the container.
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(Controllers, AppearanceCallsComeOncePerTransition) {
    auto first = std::make_shared<Screen1>("first", &journal);
    auto nav = NavigationController::create(first);
    // The animated presentation is still under way when the next push replaces the first screen,
    // so two transitions overlap on the same container.
    root->presentViewController(nav, true);
    // Pushed while the presentation still runs.
    auto second = std::make_shared<Screen1>("second", &journal);
    nav->pushViewController(second, false);
    advance(TransitionDuration);
    // Counts instead of comparing the whole journal: the test is about doubled or lost calls, not
    // about how the two transitions interleave.
    auto count = [&](const std::string& entry) { return std::count(journal.begin(), journal.end(), entry); };
    EXPECT_EQ(count("second willAppear"), 1);
    EXPECT_EQ(count("second didAppear"), 1);
    EXPECT_EQ(count("first didDisappear"), 1);
    // The final states must agree with the calls: the pushed screen appeared and the covered one
    // did not stay so.
    EXPECT_TRUE(second->isAppeared());
    EXPECT_FALSE(first->isAppeared());
}

TEST_F(Controllers, NavigationBarShowsTheTopItem) {
    auto first = std::make_shared<Screen1>("first", nullptr);
    auto nav = NavigationController::create(first);
    window->setRootViewController(nav);
    auto bar = nav->navigationBar();
    bar->setTintColor(Color::whiteColor());
    bar->setBarTintColor(Color::redColor());

    // The items are changed after the navigation controller is in the window, so the bar has to
    // follow the top screen's item as it changes.
    auto titleView = View::create(Rect(0, 0, 120, 30));
    // The tag lets the test find the view again by searching from the bar.
    titleView->setTag(10001);
    first->navigationItem().setTitleView(titleView);
    EXPECT_EQ(bar->viewWithTag(10001), titleView);
    // The title view is centred: half of the width of 375 is 187.5 across, and its middle lies 22
    // down.
    EXPECT_EQ(titleView->center(), (Point{375.0 / 2, 22}));

    // The button sits inside a container, so the tap has to reach a control nested in the item's
    // custom view.
    auto back = Button::create(Rect(0, 7, 45, 16));
    auto container = View::create(Rect(15, 0, 70, 30));
    container->addSubview(back);
    int pops = 0;
    back->addTarget(ControlEventTouchUpInside, [&](Control&) { ++pops; });
    first->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(container));
    // The custom view is placed directly on the bar, not wrapped in another view.
    EXPECT_EQ(container->superview(), bar);
    Input::tap(back);
    EXPECT_EQ(pops, 1);

    // Hiding the left item leaves an empty view; removing the title view takes it off the bar.
    first->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(View::create()));
    // Replacing the item takes the old custom view off the bar.
    EXPECT_FALSE(container->superview());
    bar->viewWithTag(10001)->removeFromSuperview();
    EXPECT_FALSE(bar->viewWithTag(10001));

    // Hidden without animation, so both the bar and the controller report it at once.
    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

TEST_F(Controllers, BackItemOfTheScreenBelowPopsAndTitlesFollowTheAppearance) {
    // Set before the bar creates its buttons, which take their title colour from it. The second
    // attribute is left unset.
    BarButtonItem::setAppearanceTitleTextAttributes({Color::whiteColor(), std::nullopt}, ControlStateNormal);
    auto first = std::make_shared<Screen1>("first", nullptr);
    // The back item belongs to the lower screen but is shown while the screen above it is on top.
    first->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("返回"));
    auto nav = NavigationController::create(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Screen1>("second", nullptr);
    second->setTitle("联系客户");
    nav->pushViewController(second, false);
    advance(0);

    // The cast gives null if the text belongs to some other kind of view; the assertion then stops
    // the test before the pointer is used.
    auto backButton = std::dynamic_pointer_cast<Button>(Input::findViewWithText("返回"));
    ASSERT_TRUE(backButton);
    EXPECT_EQ(backButton->currentTitleColor(), Color::whiteColor());
    EXPECT_TRUE(Input::findViewWithText("联系客户"));

    int taps = 0;
    // Changing the item of the screen on top must show on the bar at once, as the next line looks
    // for the new button by its text.
    second->navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle("更多", BarButtonItem::Style::Plain, [&](BarButtonItem&) { ++taps; }));
    Input::tap(Input::findViewWithText("更多"));
    EXPECT_EQ(taps, 1);

    // The bar rebuilt its views when the item changed.
    Input::tap(Input::findViewWithText("返回"));
    // The back item was given no handler of its own, so the pop is done by the navigation
    // controller.
    EXPECT_EQ(nav->topViewController(), first);
}

TEST_F(Controllers, EdgeSwipePopsOnlyWithSomethingToPop) {
    auto first = std::make_shared<Screen1>("first", nullptr);
    auto nav = NavigationController::create(first);
    window->setRootViewController(nav);
    auto pan = nav->interactivePopGestureRecognizer();
    // A swipe from the left edge, 245 points long. With only the root on the stack it must not pop
    // anything.
    Input::drag({{5, 300}, {100, 300}, {250, 300}});
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // Pushed without animation, so that no transition is running when the swipe starts.
    nav->pushViewController(std::make_shared<Screen1>("second", nullptr), false);
    advance(0);
    // Starts at the edge but covers only 75 points, too little to complete the pop.
    Input::drag({{5, 300}, {60, 300}, {80, 300}});  // not far enough
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Covers 170 points but starts at 200, away from the edge, so it is the starting point that
    // rules it out.
    Input::drag({{200, 300}, {300, 300}, {370, 300}});  // not from the edge
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // The same swipe that did nothing with one screen now pops the second one.
    Input::drag({{5, 300}, {100, 300}, {250, 300}});
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // Disabled, it does nothing.
    nav->pushViewController(std::make_shared<Screen1>("third", nullptr), false);
    advance(0);
    // The swipe below is the one that just popped, so the disabled recognizer is the only reason
    // the stack stays at two.
    pan->setEnabled(false);
    Input::drag({{5, 300}, {100, 300}, {250, 300}});
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// Two pushes whose animations overlap: the transition lasts until the later
// one ends, and the edge swipe does not begin before that.
TEST_F(Controllers, OverlappingTransitionsLastUntilTheLaterEnds) {
    // With D for the transition's duration, the first push runs from 0 to D and the second from
    // D/2 to 1.5 D.
    auto nav = NavigationController::create(std::make_shared<Screen1>("first", nullptr));
    window->setRootViewController(nav);
    nav->pushViewController(std::make_shared<Screen1>("second", nullptr), true);
    advance(TransitionDuration / 2);
    nav->pushViewController(std::make_shared<Screen1>("third", nullptr), true);
    advance(TransitionDuration / 2 + 0.05);  // the first push has ended, the second not
    // The time is now D + 0.05. The end of the first animation must not clear the state while the
    // second still runs.
    EXPECT_TRUE(nav->isTransitioning());
    // Long enough to pop at other times; ignored here because a transition is running.
    Input::drag({{5, 300}, {100, 300}, {250, 300}});
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // Takes the time to 1.5 D + 0.05, just past the end of the second push. The same swipe then
    // pops one screen.
    advance(TransitionDuration / 2);
    EXPECT_FALSE(nav->isTransitioning());
    Input::drag({{5, 300}, {100, 300}, {250, 300}});
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(Controllers, StoryboardScenesAndSeguesThroughTheirBundle) {
    const std::string sdkBundle = "/app/QXSDK.bundle";
    // Stays null until the scene's view builder runs, which lets the test see when the view is
    // loaded.
    std::shared_ptr<Label> outlet;
    Storyboard::registerScene(sdkBundle, "PayShow", "PayVC", [&] {
        auto vc = std::make_shared<Screen1>("pay", &journal);
        // The scene hands over a builder instead of a finished view, so the label comes into being
        // only when the controller's view is first needed.
        vc->setViewBuilder([&](ViewController&) {
            auto v = View::create(Screen::main().bounds());
            outlet = Label::create(Rect(10, 10, 100, 20));
            outlet->setText("充值中心");
            v->addSubview(outlet);
            return v;
        });
        return vc;
    });
    Storyboard::registerScene(sdkBundle, "PayShow", "CallPhone", [&] { return std::make_shared<Screen1>("call", &journal); });
    // The segue ties a source scene to a destination by identifier, within one storyboard of one
    // bundle.
    Storyboard::registerSegue(sdkBundle, "PayShow", "PayVC", "pay2call", "CallPhone");

    EXPECT_FALSE(Storyboard::named("PayShow"));  // not in the main bundle
    // The bundle's path ends in a slash while the scenes were registered without one; both must
    // lead to the same storyboard.
    auto sb = Storyboard::named("PayShow", std::make_shared<foundation::Bundle>(sdkBundle + "/"));
    ASSERT_TRUE(sb);
    // An unknown identifier gives null, not an empty controller.
    EXPECT_FALSE(sb->instantiateViewController("Nope"));
    auto pay = sb->instantiateViewController("PayVC");
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->storyboardIdentifier(), "PayVC");
    EXPECT_FALSE(outlet);  // wired when the view loads
    auto nav = NavigationController::create(pay);
    // Presenting loads the view, so the builder has run and the outlet is set when the call
    // returns.
    root->presentViewController(nav, false);
    ASSERT_TRUE(outlet);
    EXPECT_EQ(outlet->superview(), pay->view());

    // A segue that was never registered reports failure and leaves the stack alone.
    EXPECT_FALSE(pay->performSegue("pay2nowhere"));
    EXPECT_TRUE(pay->performSegue("pay2call"));
    // Inside a navigation controller the segue pushes its destination, so the stack grows from one
    // to two.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Searched for rather than compared whole, as the journal also holds life cycle entries of
    // both screens.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "pay prepare pay2call"), journal.end());
}

TEST_F(Controllers, NibsGiveFreshTopLevelViewsInOrder) {
    // Notes whether the loader woke the view.
    struct Awake : View {
        void awakeFromNib() override { awoken = true; }
        bool awoken = false;
    };
    // The factory runs for each load. It gives two top-level views, the first with a child, to
    // cover nested views as well.
    Nib::registerNib("/app/QXSDK.bundle", "DefaultView", [] {
        auto a = std::make_shared<Awake>();
        a->addSubview(std::make_shared<Awake>());
        return std::vector<ViewRef>{a, View::create()};
    });
    auto bundle = std::make_shared<foundation::Bundle>("/app/QXSDK.bundle");
    auto first = Nib::load("DefaultView", bundle);
    auto second = Nib::load("DefaultView", bundle);
    ASSERT_EQ(first.size(), 2u);
    // The views are not shared between loads, so changing one copy cannot affect the other.
    EXPECT_NE(first[0], second[0]);
    auto awake = std::dynamic_pointer_cast<Awake>(first[0]);
    ASSERT_TRUE(awake);
    EXPECT_TRUE(awake->awoken);
    // Waking reaches the nested view too, not just the top-level ones.
    EXPECT_TRUE(std::dynamic_pointer_cast<Awake>(awake->subviews()[0])->awoken);
    // An unregistered name gives an empty list.
    EXPECT_TRUE(Nib::load("Missing", bundle).empty());
}
