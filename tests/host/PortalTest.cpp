/*
 * Drives the portal's view controller against local HTTP servers and checks the address it
 * requests, its spinner, and the script object ROOTVC that it gives to the page. Control runs both
 * ways: script in the page calls ROOTVC to ask about installed games or to open the login panel,
 * and a finished login comes back as a call of the page's own login function. One fixture calls
 * the controller's login handlers directly on stub pages, the other goes through the real panel
 * and the devserver. Page loads are waited for with runUntil, while the panel's closing delays
 * need advance.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/QXSDK.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "tests/support/DevServer.h"

namespace {

using hosttest::HostTest;
using testsupport::TestHttpServer;

// The portal page as the launch controller brings it up: the initial screen of
// the storyboard "Main" as the key window's root.
class PortalTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // This page is not the portal's but has its own login function and names array, so a login
        // call that wrongly reached it would show up in names instead of failing unseen.
        server.handle("/other.html", TestHttpServer::Response{
                                         .headers = {{"Content-Type", "text/html"}},
                                         .body = "<html><body><p>other</p><script>var names = [];"
                                                 "function login(n) { names.push(n); }</script></body></html>"});
    }
    // Each call builds a new controller and makes it the root, so a test can change the bundle and
    // call this again to load the portal under the new settings. The result is null if the
    // storyboard's initial controller has another type.
    std::shared_ptr<ViewController> showPortal() {
        window = keyWindow();
        auto vc = ui::Storyboard::named("Main")->instantiateInitialViewController();
        window->setRootViewController(vc);
        return std::dynamic_pointer_cast<ViewController>(vc);
    }
    // Looked up afresh at each call, so after a second showPortal this finds the new controller's
    // spinner, while a pointer taken earlier still refers to the old one.
    std::shared_ptr<ui::ActivityIndicatorView> spinner() const {
        return std::dynamic_pointer_cast<ui::ActivityIndicatorView>(portal()->view()->viewWithTag(102));
    }
    // The script's value comes back as text, which is why the tests compare with "1" or
    // "undefined" and not with numbers.
    std::string page(const std::string& script) const { return portal()->webView()->stringByEvaluatingScript(script); }
    // The address must parse, since the result is dereferenced unchecked. A failed ASSERT here
    // leaves this helper but not the calling test, which goes on with its next line.
    void loadAndWait(const std::string& url) {
        portal()->webView()->loadRequest(net::URLRequest(*net::URL::parse(url)));
        ASSERT_TRUE(runUntil([&] { return !portal()->webView()->isLoading(); }));
    }
    // Same server and port as the portal's pages, so the host name is what sets this page apart.
    std::string otherPage() const { return "http://other.localhost:" + std::to_string(server.port()) + "/other.html"; }

    std::shared_ptr<ui::Window> window;
};

// The address is checked twice: as the static functions build it, and as the server received it
// from the real page load.
TEST_F(PortalTest, AddressCarriesChannelAppIdGameAndDevice) {
    const std::string uuid = foundation::Device::current().advertisingIdentifier();
    struct Case {
        const char* name;
        std::optional<std::string> channelFile;  // nothing: no file
        std::string channel;
    };
    // A missing file and an empty one are separate cases, because both must fall back to "default"
    // and not leave a blank segment in the path.
    const Case cases[] = {
        {"channel file abc", "abc", "abc"},
        {"no channel file", std::nullopt, "default"},
        {"empty channel file", "", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle is shared by the cases, so the file written for "abc" has to be removed
        // before the case that expects none.
        if (c.channelFile) bundle.writeFile("KAVChannel", *c.channelFile);
        else bundle.removeFile("KAVChannel");
        EXPECT_EQ(ViewController::getAgent(), c.channel);
        // The channel goes in twice, as AppID and as agent. For "abc" the query is
        // s=index/index/AppID/abc/OpenID/qxdev041/gameid/41/agent/abc/imei/ followed by the
        // device's identifier.
        const std::string expected = portalBase() + "index.php?s=index/index/AppID/" + c.channel +
                                     "/OpenID/qxdev041/gameid/41/agent/" + c.channel + "/imei/" + uuid;
        EXPECT_EQ(ViewController::portalAddress(ViewController::getAgent(), ViewController::getUUID()), expected);

        // Cleared before the portal is shown, so that the single load counted below belongs to
        // this case.
        server.clearRequests();
        showPortal();
        ASSERT_TRUE(portalLoaded());
        auto loads = requestsFor("index/index");
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ("http://portal.localhost:" + std::to_string(server.port()) + loads[0].target, expected);
        EXPECT_FALSE(portal()->webView()->scrollView()->bounces());
    }
}

TEST_F(PortalTest, SpinnerShowsWhileLoadingAndStopsAfterwardsOrOnFailure) {
    showPortal();
    auto s = spinner();
    ASSERT_TRUE(s);
    const ui::Rect view = portal()->view()->bounds();
    // The box is centred across the view, but its middle lies 30 points above the view's middle:
    // on a 320 by 568 view the frame is (110, 204, 100, 100).
    EXPECT_EQ(s->frame(), ui::Rect(view.width() / 2 - 50, view.height() / 2 - 80, 100, 100));
    EXPECT_EQ(s->color(), ui::Color::redColor());
    // Checked before the test first waits for the page, while the load is still under way.
    EXPECT_TRUE(s->isAnimating());
    ASSERT_TRUE(portalLoaded());
    EXPECT_FALSE(s->isAnimating());
    EXPECT_TRUE(s->isHidden());

    // A portal that cannot be reached: the spinner stops all the same.
    bundle.setSetting("portalBaseURL", "http://portal.localhost:1/");
    showPortal();
    // This waits for loading to end, whether well or badly, since the load is meant to fail here.
    ASSERT_TRUE(runUntil([&] { return !portal()->webView()->isLoading(); }));
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_TRUE(spinner()->isHidden());
    EXPECT_FALSE(portal()->jscontext());
}

TEST_F(PortalTest, CheckAppAnswersOneTokenPerGame) {
    showPortal();
    ASSERT_TRUE(portalLoaded());
    // The settings file installs the games 42 and 43.
    const std::pair<const char*, const char*> cases[] = {
        {"42,43", "1,1"},
        {"41,42,99", "0,1,0"},
        {"43", "1"},
        {",", "0,0"},
        {"4 2", "0"},  // no URL can hold a blank
    };
    // Each question is put directly and through the page's script, and both must agree. Answers
    // keep the order of the ids: "41,42,99" gives "0,1,0" as 42 alone is installed, and "," holds
    // two empty ids, so it gives "0,0".
    for (const auto& [ids, answer] : cases) {
        EXPECT_EQ(portal()->checkApp(std::string(ids)), answer) << ids;
        EXPECT_EQ(page(std::string("ROOTVC.checkApp('") + ids + "')"), answer) << ids;
    }
    // The capture starts after the loop, so the answers logged there are not in it. The empty
    // questions must leave it empty, and the last call then adds exactly one line, its answer "1".
    foundation::LogCapture log;
    EXPECT_EQ(portal()->checkApp(std::string()), "");
    EXPECT_EQ(portal()->checkApp(std::nullopt), "");
    EXPECT_EQ(page("ROOTVC.checkApp('')"), "");
    EXPECT_EQ(page("ROOTVC.checkApp(null)"), "");
    EXPECT_TRUE(log.systemLines().empty()) << "an empty question logs nothing";
    portal()->checkApp(std::string("42"));
    EXPECT_EQ(log.systemLines(), std::vector<std::string>{"1"});
}

// The player's name reaches the page's login function as exactly that text,
// whatever it holds, and nothing else of it runs as script.
TEST_F(PortalTest, NameReachesTheLoginFunctionAsExactlyThatText) {
    showPortal();
    ASSERT_TRUE(portalLoaded());
    // The samples hold what could end or break a script string: both kinds of quote, a backslash,
    // line breaks including U+2028 and U+2029, and a closing script tag.
    const std::string names[] = {
        "player1",
        "O'Brien",
        "say \"hi\"",
        "back\\slash",
        "line\nbreak\r\u2028\u2029end",
        "'); window.hacked = 1; ('",
        "\\'); window.hacked = 1; //",
        "玩家</script><script>window.hacked=1</script>",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Emptied for each name, so a length of 1 means one call for this login. window.hacked is
        // not reset, so once set it would fail the later names too.
        page("names = []");
        portal()->webLoginSuccessHandler("1700000000", name, "sign");
        EXPECT_EQ(page("names.length"), "1");
        EXPECT_EQ(page("names[0]"), name);
        EXPECT_EQ(page("typeof window.hacked"), "undefined");
        EXPECT_EQ(page("document.getElementById('username').textContent"), name);
    }
    // A failure changes nothing in the page.
    page("names = []");
    portal()->webLoginFailureHandler(501, "无法连接服务器");
    EXPECT_EQ(page("names.length"), "0");
}

TEST_F(PortalTest, BridgeIsOnlyOnPortalPages) {
    showPortal();
    ASSERT_TRUE(portalLoaded());
    // The two typeof results are joined into one string, so a single comparison shows that both
    // functions are there.
    EXPECT_EQ(page("typeof ROOTVC.webLogin + typeof ROOTVC.checkApp"), "functionfunction");
    EXPECT_EQ(portal()->jscontext(), portal()->webView()->scriptContext());

    loadAndWait(otherPage());
    EXPECT_EQ(page("typeof ROOTVC"), "undefined");
    EXPECT_FALSE(portal()->jscontext());
    portal()->webLoginSuccessHandler("1700000000", "player1", "sign");
    EXPECT_EQ(page("names.length"), "0") << "a login success evaluates nothing on another host's page";

    // Going back uses the same controller, so this shows that the bridge is bound again when a
    // portal page returns, not just on the first load.
    portal()->webView()->goBack();
    ASSERT_TRUE(runUntil([&] { return !portal()->webView()->isLoading(); }));
    EXPECT_EQ(page("typeof ROOTVC"), "object");
    portal()->webLoginSuccessHandler("1700000000", "player1", "sign");
    EXPECT_EQ(page("names[0]"), "player1");

    // A portal page reloaded gets the bridge again; the host is compared
    // without regard to letter case.
    loadAndWait("http://PORTAL.localhost:" + std::to_string(server.port()) + "/index.php?s=index/index/again");
    EXPECT_EQ(page("typeof ROOTVC"), "object");
    EXPECT_EQ(spinner()->isAnimating(), false) << "the spinner is not shown again";
}

// The bridge is bound for the portal's own origin only: a page on the
// portal's host name but at another port, or in another scheme than the
// portal's, gets no ROOTVC, and a login success evaluates nothing there.
TEST_F(PortalTest, BridgeNeedsThePortalsSchemeHostAndPort) {
    // Serves the same portal page from a second port. The page there has a working login function,
    // so a count of 0 shows that the call was held back, not that the page could not take it.
    TestHttpServer otherPort;
    otherPort.handle("/index.php", TestHttpServer::Response{.headers = {{"Content-Type", "text/html"}},
                                                            .body = hosttest::kPortalPage});
    const std::string portalPage = portalBase() + "index.php?s=index/index/again";
    struct Case {
        const char* name;
        std::string portalSetting;
        std::string page;
        bool bridged;
    };
    // In the scheme case the page is the ordinary http one and the setting is changed to https,
    // with host and port left equal, so the scheme alone decides.
    const Case cases[] = {
        {"the portal's origin", portalBase(), portalPage, true},
        {"another port", portalBase(),
         "http://portal.localhost:" + std::to_string(otherPort.port()) + "/index.php?s=index/index/", false},
        {"another scheme", "https://portal.localhost:" + std::to_string(server.port()) + "/", portalPage, false},
        {"host in capitals", portalBase(),
         "http://PORTAL.localhost:" + std::to_string(server.port()) + "/index.php?s=index/index/", true},
    };
    showPortal();
    ASSERT_TRUE(portalLoaded());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller made before the loop stays in use, so the page's origin has to be
        // compared with the setting as it is now, not as it was at launch.
        bundle.setSetting("portalBaseURL", c.portalSetting);
        loadAndWait(c.page);
        EXPECT_EQ(page("typeof ROOTVC"), c.bridged ? "object" : "undefined");
        EXPECT_EQ(static_cast<bool>(portal()->jscontext()), c.bridged);
        portal()->webLoginSuccessHandler("1700000000", "player1", "sign");
        EXPECT_EQ(page("names.length"), c.bridged ? "1" : "0");
    }
}

// The portal against the devserver: a page that asks for the login twice
// while the panel is open gets one panel and one call of its login function
// per login; once that panel has gone, asking again opens a new one.
class PortalLoginTest : public hosttest::AppTest {
protected:
    PortalLoginTest() : AppTest(testsupport::DevServer::shared().port()) {}
    void SetUp() override {
        AppTest::SetUp();
        // The devserver is shared between tests, so it is reset first and the account is added
        // afterwards.
        testsupport::DevServer::shared().reset(true);
        testsupport::DevServer::shared().setState({{"accounts", {{{"name", "player01"}, {"password", "pw123456"}}}}});
    }
    void TearDown() override {
        // A test that stops at a failed assertion can leave its panel open, and the next test
        // would then find that panel instead of getting a new one.
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
        portal_.reset();
        AppTest::TearDown();
    }
    void showPortal() {
        auto vc = ui::Storyboard::named("Main")->instantiateInitialViewController();
        keyWindow()->setRootViewController(vc);
        portal_ = std::dynamic_pointer_cast<ViewController>(vc);
    }
    std::string page(const std::string& script) const { return portal_->webView()->stringByEvaluatingScript(script); }
    // The open panel once its login view shows.
    static std::shared_ptr<KVAlterLoginVC> panelWithLoginView() {
        std::shared_ptr<KVAlterLoginVC> panel;
        // If the wait runs out, the last panel seen is returned: null if there was none, otherwise
        // one whose login view may still be missing or hidden.
        runUntil([&] {
            panel = KVAlterLoginVC::openPanel();
            return panel && panel->loginView() && !panel->loginView()->isHidden();
        });
        return panel;
    }
    // Counts windows that have a panel as their root. openPanel() returns a single panel and so
    // could not reveal a second one.
    static int panelsOnScreen() {
        int panels = 0;
        for (const auto& window : ui::Application::shared().windows())
            panels += std::dynamic_pointer_cast<KVAlterLoginVC>(window->rootViewController()) != nullptr;
        return panels;
    }
    // Logs player01 in through the form of the open panel, to the end.
    static void logInThroughTheForm(const std::shared_ptr<KVAlterLoginVC>& panel) {
        auto login = panel->loginView();
        login->setUsingStyle(KVUsingStyleLoginForm);
        login->UserNameTF()->setText(std::string("player01"));
        login->LoginPasswordTF()->setText(std::string("pw123456"));
        ui::Input::tap(login->EnterButton());
        // The answers must be in before the clock is moved on. The advance then covers the finish
        // delay and the fade-out, with half a second to spare, after which the panel should be
        // gone.
        runUntil([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
        advance(KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds + 0.5);
    }

    std::shared_ptr<ViewController> portal_;
};

TEST_F(PortalLoginTest, PageAskingTwiceGetsOnePanelAndOneLoginCallPerLogin) {
    showPortal();
    // A view that has not begun to load is not loading either, so the test also asks for a URL
    // before it touches the page's script.
    ASSERT_TRUE(runUntil([&] { return !portal_->webView()->isLoading() && portal_->webView()->url(); }));
    // Wraps the page's login function: each name is noted in calls and then passed on to the
    // original. This has to follow the load, as the page defines login itself.
    page("var calls = []; var pageLogin = login; login = function(n) { calls.push(n); pageLogin(n); };");

    page("ROOTVC.webLogin(); ROOTVC.webLogin();");
    auto panel = panelWithLoginView();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panelsOnScreen(), 1);
    logInThroughTheForm(panel);
    EXPECT_FALSE(KVAlterLoginVC::openPanel());
    EXPECT_EQ(page("calls.join()"), "player01");
    ShareVale::sharedInstance()->setLoginStyle(LoginStyleLoggedOut);  // the form again, not an automatic login

    // The panel closed without a login: asking again opens a new one.
    page("ROOTVC.webLogin();");
    panel = panelWithLoginView();
    ASSERT_TRUE(panel);
    panel->dismiss();
    // Drops the test's own reference, so that it does not keep the dismissed panel alive while the
    // page asks for a new one.
    panel.reset();
    page("ROOTVC.webLogin(); ROOTVC.webLogin();");
    panel = panelWithLoginView();
    ASSERT_TRUE(panel);
    logInThroughTheForm(panel);
    // calls was not emptied in between, so the two entries are the two logins; the panel closed
    // without a login added nothing.
    EXPECT_EQ(page("calls.join()"), "player01,player01");
}

// A helper page's reLoadLogin opens a panel for the page's kept login
// handlers; the page asking again, before or after, is still one caller: its
// login function is called once per login.
TEST_F(PortalLoginTest, PageHearsEachLoginOnceAroundTheHelpersReLoadLogin) {
    enum Act { WebLogin, ReLoad, LogIn, Close };
    struct Case {
        const char* name;
        std::vector<Act> acts;
        int logins;
    };
    // The expected count equals the number of LogIn steps, however often a panel was asked for. In
    // the third case the first login gives 1, and the three requests that follow share one login,
    // which makes 2. Each case starts with WebLogin, so the page's handlers are kept before
    // reLoadLogin needs them.
    const Case cases[] = {
        {"the page asks while reLoadLogin's panel is up", {WebLogin, LogIn, ReLoad, WebLogin, LogIn}, 2},
        {"reLoadLogin while the page's panel is up", {WebLogin, ReLoad, WebLogin, LogIn}, 1},
        {"reLoadLogin twice, the page asks in between", {WebLogin, LogIn, ReLoad, WebLogin, ReLoad, LogIn}, 2},
        {"the page's panel closed, reLoadLogin, the page asks twice",
         {WebLogin, Close, ReLoad, WebLogin, WebLogin, LogIn},
         1},
    };
    showPortal();
    ASSERT_TRUE(runUntil([&] { return !portal_->webView()->isLoading() && portal_->webView()->url(); }));
    page("var calls = []; var pageLogin = login; login = function(n) { calls.push(n); pageLogin(n); };");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page and its controller stay the same for all cases; just the record of calls starts
        // anew.
        page("calls = []");
        for (const Act act : c.acts) {
            switch (act) {
            case WebLogin:
                page("ROOTVC.webLogin();");
                break;
            case ReLoad:
                QXSDK::reLoadLogin();
                break;
            case LogIn: {
                auto panel = panelWithLoginView();
                ASSERT_TRUE(panel);
                EXPECT_EQ(panelsOnScreen(), 1);
                logInThroughTheForm(panel);
                // The panel must be gone before the next step, or a following WebLogin or ReLoad
                // would meet the old panel instead of opening one.
                ASSERT_FALSE(KVAlterLoginVC::openPanel());
                ShareVale::sharedInstance()->setLoginStyle(LoginStyleLoggedOut);
                break;
            }
            case Close: {
                auto panel = panelWithLoginView();
                ASSERT_TRUE(panel);
                panel->dismiss();
                break;
            }
            }
        }
        EXPECT_EQ(page("calls.length"), std::to_string(c.logins));
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
    }
}

}  // namespace
