/*
 * Drives the application, its windows and its alerts with simulated input, then checks what they
 * report. The three suite names stand for one fixture, which supplies keyWindow() and advance().
 * Application::shared() and Screen::main() hold the state between steps, so a step such as show(),
 * rotate() or makeKeyAndVisible() is checked through them or through the rendered text. Callbacks
 * append to vectors, which lets an assertion compare their order as well as their content. Some
 * effects come at once and others wait for the clock, so where advance() stands in a test matters.
 */
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Input.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/ViewController.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Puts both callbacks into one list, so a test can see that a click comes before the dismissal it
// causes.
struct AlertLog : AlertViewDelegate {
    // The tag comes from the alert passed in; an alert whose tag was not set logs as "clicked 0
    // tag 0".
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override { events.push_back("clicked " + std::to_string(i) + " tag " + std::to_string(a.tag())); }
    // Leaves the tag out, so two alerts dismissed with the same index give equal entries.
    void alertViewDidDismissWithButtonIndex(AlertView&, int i) override { events.push_back("dismissed " + std::to_string(i)); }
    std::vector<std::string> events;
};

}  // namespace

using Alerts = UiTest;

TEST_F(Alerts, TwoButtonAlertAboveTheKeyWindowThenGone) {
    auto window = keyWindow();
    auto log = std::make_shared<AlertLog>();
    // The cancel title takes index 0 and the other titles follow from 1, so "前往" is button 1.
    auto alert = AlertView::create("温馨提示", "有新版本可以下载", log, "忽略", {"前往"});
    alert->setTag(3456);
    alert->show();
    std::string screen = ScreenRenderer::render();
    auto windowLine = screen.find("Window ");
    auto alertLine = screen.find("alert tag=3456 \"温馨提示\" \"有新版本可以下载\" [忽略] [前往]");
    // Has to stop the test here: npos is the largest offset, so the order check below would pass
    // for an alert that was not found.
    ASSERT_NE(alertLine, std::string::npos) << screen;
    // Windows are printed before the alerts above them, so a smaller offset means further back.
    EXPECT_LT(windowLine, alertLine);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "前往");

    // While the alert is up, taps reach no window.
    EXPECT_FALSE(Input::tap(Point{100, 100}));

    // The press reports the click and takes the alert off the screen at once; the dismissal
    // callback follows only after DismissDuration.
    EXPECT_TRUE(Input::pressAlertButton(1));
    EXPECT_EQ(log->events, std::vector<std::string>{"clicked 1 tag 3456"});
    EXPECT_EQ(ScreenRenderer::render().find("alert"), std::string::npos);
    EXPECT_FALSE(alert->isVisible());
    advance(AlertView::DismissDuration);
    EXPECT_EQ(log->events, (std::vector<std::string>{"clicked 1 tag 3456", "dismissed 1"}));
    // Index 0 was a valid button while the alert was up; with no alert left the press is refused.
    EXPECT_FALSE(Input::pressAlertButton(0));
}

TEST_F(Alerts, LaterAlertsLieAboveAndDismissOnTheirOwn) {
    auto log = std::make_shared<AlertLog>();
    // Without a message or a cancel title, and with no other titles, the alert has no buttons at
    // all.
    auto first = AlertView::create("one", std::nullopt, log, std::nullopt);
    auto second = AlertView::create("two", std::nullopt, log, std::nullopt);
    first->show();
    second->show();
    // The alert shown last is the top one.
    EXPECT_EQ(Application::shared().topAlert(), second);
    EXPECT_EQ(first->numberOfButtons(), 0);
    EXPECT_FALSE(Input::pressAlertButton(0));  // no buttons: only code closes it
    // Dismissing as if a button were pressed does not count as a click.
    first->dismissWithClickedButtonIndex(0, false);
    // Without animation the dismissal is reported before the call returns, so no advance() is
    // needed. The alert below goes while the one above it stays.
    EXPECT_EQ(log->events, std::vector<std::string>{"dismissed 0"});
    EXPECT_EQ(Application::shared().alerts().size(), 1u);
    second->dismissWithClickedButtonIndex(0, true);
    second->dismissWithClickedButtonIndex(0, true);  // already gone: nothing more
    advance(1);
    // Three dismiss calls on two alerts leave two entries: the repeated call on the second alert
    // adds none, even though the clock had not moved between the two.
    EXPECT_EQ(log->events, (std::vector<std::string>{"dismissed 0", "dismissed 0"}));
    EXPECT_TRUE(Application::shared().alerts().empty());
}

TEST_F(Alerts, PressingByTitle) {
    auto log = std::make_shared<AlertLog>();
    AlertView::create("提示", "请检查网络设置", log, "确定")->show();  // kept alive by the screen
    // A title that no button bears gives false and leaves the alert up, so the next press can
    // still succeed.
    EXPECT_FALSE(Input::pressAlertButton(std::string("取消")));
    EXPECT_TRUE(Input::pressAlertButton(std::string("确定")));
    // Looks at the first entry alone, since this test does not wait for the dismissal. A lone
    // cancel button has index 0.
    EXPECT_EQ(log->events.front(), "clicked 0 tag 0");
}

using Windows = UiTest;

TEST_F(Windows, KeyWindowLevelsAndResigning) {
    auto main = keyWindow();
    EXPECT_EQ(Application::shared().keyWindow(), main);
    EXPECT_TRUE(main->isKeyWindow());

    auto panel = Window::create(Screen::main().bounds());
    panel->setWindowLevel(WindowLevelAlert);
    EXPECT_EQ(Application::shared().visibleWindows().size(), 1u);  // not shown yet
    panel->makeKeyAndVisible();
    EXPECT_EQ(Application::shared().keyWindow(), panel);
    // The list runs from back to front, so the panel at alert level follows the main window.
    EXPECT_EQ(Application::shared().visibleWindows(), (std::vector<std::shared_ptr<Window>>{main, panel}));

    panel->resignKeyWindow();
    // Resigning leaves the application with no key window; the main window does not take over by
    // itself.
    EXPECT_FALSE(Application::shared().keyWindow());
    // Watches the panel without owning it, so that it can be seen to end with the last shared
    // pointer.
    std::weak_ptr<Window> weak = panel;
    panel.reset();  // the application knows windows only weakly
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(Application::shared().windows().size(), 1u);

    // A later window of the same level lies in front.
    main->setWindowLevel(WindowLevelAlert);
    // Brings the main window to the same level first, so that the order of showing decides which
    // of the two is in front.
    main->makeKeyAndVisible();
    auto another = Window::create(Screen::main().bounds());
    another->setWindowLevel(WindowLevelAlert);
    another->makeKeyAndVisible();
    EXPECT_EQ(Application::shared().visibleWindows().back(), another);
}

TEST_F(Windows, RotationSwapsTheScreenBoundsAndResizesFullScreenWindows) {
    auto window = keyWindow();
    auto root = ViewController::create();
    window->setRootViewController(root);
    // Does not cover the screen, so its frame must survive the rotation unchanged.
    auto small = Window::create(Rect(0, 0, 100, 100));
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 375, 667));

    // The device and the interface turn opposite ways: LandscapeLeft for the device gives
    // LandscapeRight for the interface. Width and height swap, 375 by 667 becoming 667 by 375.
    Input::rotate(foundation::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 667, 375));
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(window->frame(), Rect(0, 0, 667, 375));
    // The root view is resized along with its window.
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 667, 375));
    EXPECT_EQ(small->frame(), Rect(0, 0, 100, 100));

    // Face up turns the device, not the interface.
    Input::rotate(foundation::DeviceOrientation::FaceUp);
    EXPECT_EQ(foundation::Device::current().orientation(), foundation::DeviceOrientation::FaceUp);
    // The interface keeps its last landscape bounds while the device already reports FaceUp.
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 667, 375));

    Input::rotate(foundation::DeviceOrientation::Portrait);
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 375, 667));
    EXPECT_EQ(window->frame(), Rect(0, 0, 375, 667));
}

TEST_F(Windows, RotationLaysEveryViewOutAgain) {
    // Counts layout passes, so a test can tell one pass from none or several.
    struct Counting : View {
        void layoutSubviews() override { ++passes; }
        int passes = 0;
    };
    auto window = keyWindow();
    auto helper = std::make_shared<Counting>();
    // Reaches from x 345 to 405, past the portrait width of 375 but inside the landscape width of
    // 667.
    helper->setFrame(Rect(345, 70, 60, 60));
    window->addSubview(helper);
    // Lets the layout caused by adding the view run first; otherwise it could be counted as the
    // rotation's.
    advance(0);
    int before = helper->passes;
    Input::rotate(foundation::DeviceOrientation::LandscapeRight);
    // The pass happens within rotate(), as the clock is not advanced in between, and it happens
    // exactly once.
    EXPECT_EQ(helper->passes, before + 1);
}

using Applications = UiTest;

TEST_F(Applications, OpenURLGoesToTheHandlerOfItsScheme) {
    auto& app = Application::shared();
    std::vector<std::string> received;
    // Schemes match without regard to case: the table below reaches this handler with both
    // spellings.
    app.registerURLHandler("QXAliPayScheme12", [&](const std::string& url) {
        received.push_back(url);
        return true;
    });
    app.registerURLHandler("http", [](const std::string&) { return true; });
    // One expected answer serves both canOpenURL and openURL, so the two must agree for each row.
    struct Case {
        std::string url;
        bool opens;
    } cases[] = {
        {"qxalipayscheme12://", true},
        {"QXAliPayScheme12://pay?x=1", true},
        {"http://example.localhost/download", true},
        {"QXAliPayScheme34://", false},       // no such app
        {"http://a b", false},                // not a URL
        {"http://a/%zz", false},               // broken escape
        {"", false},
        {"no-scheme", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app.canOpenURL(c.url), c.opens) << c.url;
        EXPECT_EQ(app.openURL(c.url), c.opens) << c.url;
    }
    // Two rows carry this scheme. Asking canOpenURL first must not call the handler, or the count
    // would be four.
    EXPECT_EQ(received.size(), 2u);
    // Counts the URLs that opened, the two above and the http one; the five refused rows leave no
    // trace.
    EXPECT_EQ(app.openedURLs().size(), 3u);
    app.unregisterURLHandler("http");
    EXPECT_FALSE(app.openURL("http://example.localhost/"));
}

TEST_F(Applications, DelegateLaunchesAndReceivesOpenURLs) {
    // Records the launch, the activation and the opened URLs. The answersOpen switch makes one
    // delegate stand for both kinds, with and without an answer to applicationOpenURL.
    struct Delegate : ApplicationDelegate {
        std::optional<bool> applicationDidFinishLaunching(Application&) override {
            launched = true;
            return true;
        }
        std::optional<bool> applicationOpenURL(Application&, const std::string& url,
                                               const std::optional<std::string>& source) override {
            // An empty optional means "not answered", which is different from answering false; the
            // application then turns to applicationHandleOpenURL.
            if (!answersOpen) return std::nullopt;
            urls.push_back(url + " from " + source.value_or("-"));
            return true;
        }
        // Gets no source, so its entry is the bare URL and can be told from one made by
        // applicationOpenURL.
        std::optional<bool> applicationHandleOpenURL(Application&, const std::string& url) override {
            urls.push_back(url);
            return true;
        }
        void applicationDidBecomeActive(Application&) override { active = true; }
        bool launched = false, active = false, answersOpen = true;
        std::vector<std::string> urls;
    };
    auto& app = Application::shared();
    EXPECT_FALSE(app.receiveOpenURL("wx123://pay", std::nullopt));  // no delegate
    auto d = std::make_shared<Delegate>();
    // Both the launch and the activation callbacks have run by the time launch() returns.
    EXPECT_TRUE(app.launch(d));
    EXPECT_TRUE(d->launched);
    EXPECT_TRUE(d->active);
    EXPECT_TRUE(app.receiveOpenURL("wx123://pay", "com.tencent.xin"));
    d->answersOpen = false;
    // With answersOpen off, the true result comes from applicationHandleOpenURL.
    EXPECT_TRUE(app.receiveOpenURL("wx123://pay", std::nullopt));
    EXPECT_EQ(d->urls, (std::vector<std::string>{"wx123://pay from com.tencent.xin", "wx123://pay"}));

    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
}

// A panel that owns its own window while the window owns the panel as root:
// once the panel lets go of the window, nothing of the platform keeps either.
TEST_F(Windows, PanelAndItsWindowEndWhenThePanelDropsTheWindow) {
    struct Panel : ViewController {
        std::shared_ptr<Window> window;
    };
    auto host = keyWindow();
    std::weak_ptr<Panel> weakPanel;
    std::weak_ptr<Window> weakWindow;
    {
        auto panel = std::make_shared<Panel>();
        panel->window = Window::create(Screen::main().bounds());
        panel->window->setBackgroundColor(Color::blackColor().withAlpha(0.3));
        // Closes the ring: the panel owns the window and the window owns the panel as its root.
        panel->window->setRootViewController(panel);
        panel->window->setWindowLevel(WindowLevelAlert);
        panel->window->makeKeyAndVisible();
        weakPanel = panel;
        weakWindow = panel->window;
    }
    advance(0);
    // The local pointer is gone, so the ring is what keeps both alive.
    ASSERT_FALSE(weakPanel.expired());
    EXPECT_EQ(Application::shared().keyWindow(), weakWindow.lock());
    EXPECT_FALSE(Input::tap(Point{10, 10}) == nullptr);  // the dimmed panel takes the touch

    // Gives up key status while the window still exists; dropping it comes after.
    weakWindow.lock()->resignKeyWindow();
    // The pointer from lock() holds the panel until the statement ends, so the panel outlives the
    // reset of its own member. The window ends first and lets go of its root, then the panel
    // follows.
    weakPanel.lock()->window.reset();
    EXPECT_TRUE(weakWindow.expired());
    EXPECT_TRUE(weakPanel.expired());
    host->setWindowLevel(WindowLevelAlert);
    host->makeKeyAndVisible();
    // The ended panel window must not show up beside the host, even at the same level.
    EXPECT_EQ(Application::shared().visibleWindows(), (std::vector<std::shared_ptr<Window>>{host}));
}

// Another app of the phone in front: its window alone is on screen and takes
// the taps; the application's windows and alerts, those shown meanwhile
// included, wait behind it and come back, in their order, when it goes.
TEST_F(Windows, AnotherAppInFrontHidesTheApplicationsWindowsAndAlertsUntilItGoes) {
    auto main = keyWindow();
    auto taps = std::make_shared<std::vector<std::string>>();
    // Both windows get a button at the same place, x 20 to 355 and y 100 to 144, so one tap at
    // (100, 120) tells which window is in front.
    auto button = [&](const std::shared_ptr<Window>& window, const std::string& title) {
        auto b = Button::create(Rect(20, 100, 335, 44));
        b->setTitle(title);
        b->addTarget(ControlEventTouchUpInside, [taps, title](Control&) { taps->push_back(title); });
        window->addSubview(b);
    };
    button(main, "游戏");
    auto log = std::make_shared<AlertLog>();
    auto prompt = AlertView::create("提示", "请在微信页面完成支付操作", log, "取消支付", {"完成支付"});
    prompt->show();

    auto other = Window::create(Screen::main().bounds());
    other->setBelongsToOtherApp(true);
    button(other, "立即支付");
    other->makeKeyAndVisible();
    // Shown while the other app is in front, so it has to wait like the earlier one.
    auto later = AlertView::create("微信支付成功", std::nullopt, log, "确定");
    later->show();

    auto& app = Application::shared();
    EXPECT_TRUE(app.isOtherAppInFront());
    EXPECT_EQ(app.keyWindow(), main) << "another app's window is not the application's key window";
    // The main window is still the key window, yet it is not listed as visible.
    EXPECT_EQ(app.visibleWindows(), (std::vector<std::shared_ptr<Window>>{other}));
    const std::string screen = ScreenRenderer::render();
    EXPECT_NE(screen.find("\"立即支付\""), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\"游戏\""), std::string::npos) << screen;
    EXPECT_EQ(screen.find("alert"), std::string::npos) << screen;
    // alerts() and topAlert() answer for what is on screen, while shownAlerts() still lists the
    // waiting ones in the order they were shown.
    EXPECT_TRUE(app.alerts().empty());
    EXPECT_FALSE(app.topAlert());
    EXPECT_EQ(app.shownAlerts(), (std::vector<std::shared_ptr<AlertView>>{prompt, later}));
    EXPECT_FALSE(Input::pressAlertButton(std::string("完成支付")));
    EXPECT_EQ(Input::findViewWithText("游戏"), nullptr);
    Input::tap(Point{100, 120});
    EXPECT_EQ(*taps, std::vector<std::string>{"立即支付"});
    // Neither the refused press nor the tap reached a waiting alert.
    EXPECT_TRUE(log->events.empty());

    // The other app goes: the application and its alerts are back.
    other->setHidden(true);
    EXPECT_FALSE(app.isOtherAppInFront());
    EXPECT_EQ(app.visibleWindows(), (std::vector<std::shared_ptr<Window>>{main}));
    // The order of showing is kept, so the alert shown last is pressed first below.
    EXPECT_EQ(app.topAlert(), later);
    EXPECT_TRUE(Input::pressAlertButton(std::string("确定")));
    EXPECT_TRUE(Input::pressAlertButton(std::string("完成支付")));
    advance(AlertView::DismissDuration);
    // Both clicks are reported at once, ahead of the two dismissals, which follow in the order of
    // the presses.
    EXPECT_EQ(log->events, (std::vector<std::string>{"clicked 0 tag 0", "clicked 1 tag 0", "dismissed 0", "dismissed 1"}));
    // With the alerts gone, the same point now reaches the main window's button.
    Input::tap(Point{100, 120});
    EXPECT_EQ(*taps, (std::vector<std::string>{"立即支付", "游戏"}));
}
