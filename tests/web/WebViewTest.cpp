#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Digest.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Console.h"
#include "platform/ui/Input.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/EscapeScriptString.h"
#include "platform/web/ScriptContext.h"
#include "platform/web/ScriptObject.h"
#include "platform/web/WebView.h"
#include "tests/support/DevServer.h"
#include "tests/support/TestHttpServer.h"

namespace {

using foundation::RunLoop;
using testsupport::TestHttpServer;
using web::NavigationType;
using web::WebView;

const char* typeName(NavigationType type) {
    switch (type) {
        case NavigationType::LinkClicked: return "LinkClicked";
        case NavigationType::BackForward: return "BackForward";
        case NavigationType::Other: return "Other";
    }
    return "?";
}

// Records every event; can refuse loads and run code when a load finishes (the
// place where screens bind their native objects) or inside any event
// ("should", "start", "finish", "fail").
struct Recorder : web::WebViewDelegate {
    std::vector<std::string> events;
    std::vector<std::string> navigationTypes;
    int ended = 0;
    std::optional<net::Error> error;
    std::function<bool(const net::URLRequest&)> allow;
    std::function<void(WebView&)> onFinish;
    std::function<void(WebView&, const std::string& event)> onEvent;

    bool shouldStartLoad(WebView& webView, const net::URLRequest& request, NavigationType type) override {
        events.push_back(std::string("should ") + typeName(type) + " " + request.url().absoluteString());
        navigationTypes.push_back(typeName(type));
        if (onEvent) onEvent(webView, "should");
        return !allow || allow(request);
    }
    void didStartLoad(WebView& webView) override {
        events.push_back("start");
        if (onEvent) onEvent(webView, "start");
    }
    void didFinishLoad(WebView& webView) override {
        events.push_back("finish");
        ++ended;
        if (onFinish) onFinish(webView);
        if (onEvent) onEvent(webView, "finish");
    }
    void didFailLoad(WebView& webView, const net::Error& e) override {
        events.push_back("fail " + std::to_string(e.code()));
        error = e;
        ++ended;
        if (onEvent) onEvent(webView, "fail");
    }
};

bool hostIs(const WebView& webView, const std::string& host) {
    auto url = webView.url();
    return url && url->host() && *url->host() == host;
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.useManualClock();
        loop.runUntilIdle();
        ui::Application::shared().resetForTesting();
        home = std::filesystem::temp_directory_path() /
               ("web-tests-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(home);
        foundation::HomeDirectory::setPath(home.string());
        foundation::UserDefaults::resetStandard();

        window = ui::Window::create(ui::Screen::main().bounds());
        window->makeKeyAndVisible();
        webView = WebView::create(window->bounds());
        window->addSubview(webView);
        recorder = std::make_shared<Recorder>();
        webView->setDelegate(recorder);
    }
    void TearDown() override {
        loop.runUntilIdle();
        webView.reset();
        window.reset();
        ui::Application::shared().resetForTesting();
        foundation::UserDefaults::resetStandard();
        std::filesystem::remove_all(home);
    }

    void load(const std::string& url) {
        auto parsed = net::URL::parse(url);
        ASSERT_TRUE(parsed) << url;
        webView->loadRequest(net::URLRequest(*parsed));
    }
    // Run until one more load has finished or failed.
    bool waitForLoad() {
        int before = recorder->ended;
        return loop.runUntil([&] { return recorder->ended > before; }, 10);
    }
    void loadAndWait(const std::string& url) {
        load(url);
        ASSERT_TRUE(waitForLoad()) << url;
    }
    // Tap the view showing `text` (a link is a button titled with its text).
    void tap(const std::string& text) {
        auto view = ui::Input::findViewWithText(text);
        ASSERT_TRUE(view) << "nothing shows " << text;
        ui::Input::tap(view);
    }
    void tapAndWait(const std::string& text) {
        int before = recorder->ended;
        tap(text);
        ASSERT_TRUE(loop.runUntil([&] { return recorder->ended > before; }, 10)) << text;
    }
    std::string eval(const std::string& script) { return webView->stringByEvaluatingScript(script); }

    static testsupport::DevServer& devserver() { return testsupport::DevServer::shared(); }
    static std::string portalURL() {
        return devserver().url("portal.localhost") +
               "index.php?s=index/index/AppID/abc/OpenID/12345678/gameid/41/agent/abc/imei/ID-1";
    }

    RunLoop& loop = RunLoop::main();
    static inline int counter = 0;
    std::filesystem::path home;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<WebView> webView;
    std::shared_ptr<Recorder> recorder;
};

// The portal's bridge as the portal screen builds it: bound after every
// finished load of a portal page.
struct Bridge {
    int logins = 0;
    std::vector<std::optional<std::string>> checked;
    std::shared_ptr<web::ScriptObject> object = std::make_shared<web::ScriptObject>();
    bool bindOnPortal = true;

    Bridge() {
        object->addAction("webLogin", [this] { ++logins; });
        object->addTextFunction("checkApp", [this](const std::optional<std::string>& ids) {
            checked.push_back(ids);
            return std::optional<std::string>("1,1,0");
        });
    }
    void attach(Recorder& recorder) {
        recorder.onFinish = [this](WebView& webView) {
            if (bindOnPortal && hostIs(webView, "portal.localhost")) webView.scriptContext()->setObject("ROOTVC", object);
        };
    }
};

TEST_F(WebViewTest, PortalPageLoadsAndTalksWithNativeCode) {
    Bridge bridge;
    bridge.attach(*recorder);
    loadAndWait(portalURL());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"should Other " + portalURL(), "start", "finish"}));
    EXPECT_EQ(eval("document.title"), "七喜游戏大厅");
    ASSERT_TRUE(webView->request());
    EXPECT_EQ(webView->url()->absoluteString(), portalURL());
    EXPECT_FALSE(webView->isLoading());
    EXPECT_FALSE(webView->canGoBack());

    // The page calls the bound object from its links.
    tap("登录");
    EXPECT_EQ(bridge.logins, 1);
    tap("检查已安装的游戏");
    EXPECT_EQ(bridge.checked, (std::vector<std::optional<std::string>>{"41,42,43"}));
    EXPECT_TRUE(ui::Input::findViewWithText("1,1,0"));

    // Native code calls the page's global function with an escaped script string.
    webView->scriptContext()->evaluate("javascript:login('" + web::escapeScriptString("p1") + "')");
    EXPECT_EQ(eval("loggedInUser"), "p1");
    EXPECT_TRUE(ui::Input::findViewWithText("当前用户: p1"));  // the page shows the name
}

TEST_F(WebViewTest, UserNameReachesThePageFunctionExactly) {
    loadAndWait(portalURL());
    const std::string names[] = {
        "o'brien", "say \"hi\"", "back\\slash", "two\nlines", "a'b\"c\\d\r\ne", "名字\xE2\x80\xA8续",
        "'); loggedInUser = 'hacked'; ('",
    };
    for (const auto& name : names) {
        webView->scriptContext()->evaluate("javascript:login('" + web::escapeScriptString(name) + "')");
        EXPECT_EQ(eval("loggedInUser"), name);
        EXPECT_EQ(eval("document.getElementById('username').textContent"), name);
    }
}

TEST_F(WebViewTest, BindingHappensPerLoad) {
    Bridge bridge;
    bridge.attach(*recorder);
    loadAndWait(portalURL());
    auto portalContext = webView->scriptContext();
    EXPECT_EQ(eval("typeof ROOTVC"), "object");

    // A page of another host: a new context without the object.
    tapAndWait("用户协议");
    EXPECT_EQ(recorder->events[3], "should LinkClicked " + devserver().url("qxsdk.localhost") + "sdk/xieyi.html");
    EXPECT_TRUE(hostIs(*webView, "qxsdk.localhost"));
    EXPECT_EQ(eval("document.title"), "用户协议");
    EXPECT_EQ(eval("typeof ROOTVC"), "undefined");
    EXPECT_NE(webView->scriptContext(), portalContext);

    // A context held after its page has gone still evaluates, but drives nothing.
    std::size_t eventCount = recorder->events.size();
    EXPECT_EQ(portalContext->evaluate("location.href = '/elsewhere'; typeof ROOTVC"), "object");
    loop.runUntilIdle();
    EXPECT_EQ(recorder->events.size(), eventCount);

    // Back on the portal the binding code runs again and binds again.
    webView->goBack();
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(hostIs(*webView, "portal.localhost"));
    EXPECT_EQ(eval("typeof ROOTVC"), "object");
    tap("登录");
    EXPECT_EQ(bridge.logins, 1);

    // Without the binding code running, going back leaves the page without it.
    tapAndWait("用户协议");
    bridge.bindOnPortal = false;
    webView->goBack();
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(hostIs(*webView, "portal.localhost"));
    EXPECT_EQ(eval("typeof ROOTVC"), "undefined");
    tap("登录");  // the page's own guard: nothing happens
    EXPECT_EQ(bridge.logins, 1);
}

TEST_F(WebViewTest, GoBackStepsThroughFollowedLinks) {
    const std::string first = devserver().url("account.localhost") + "api.php?s=/user/findpass";
    loadAndWait(first);
    tapAndWait("下一步");
    tapAndWait("通过客服找回");
    EXPECT_NE(webView->pageText().find("400-800-0000"), std::string::npos);

    ASSERT_TRUE(webView->canGoBack());
    webView->goBack();
    ASSERT_TRUE(waitForLoad());
    EXPECT_NE(webView->pageText().find("请选择找回方式"), std::string::npos);
    ASSERT_TRUE(webView->canGoBack());
    webView->goBack();
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(webView->url()->absoluteString(), first);
    EXPECT_FALSE(webView->canGoBack());

    std::size_t eventCount = recorder->events.size();
    webView->goBack();  // nothing left to go back to
    loop.runUntilIdle();
    EXPECT_EQ(recorder->events.size(), eventCount);
    EXPECT_EQ(recorder->navigationTypes,
              (std::vector<std::string>{"Other", "LinkClicked", "LinkClicked", "BackForward", "BackForward"}));
}

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(WebViewTest, FailedLoadsReachTheDelegate) {
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(freePort()) + "/index.html", net::URLErrorCannotConnectToHost},
        {"QXAliPayScheme41://safepay", net::URLErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        recorder->events.clear();
        loadAndWait(c.url);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"should Other " + c.url, "start",
                                                              "fail " + std::to_string(c.code)}));
        EXPECT_FALSE(webView->isLoading());
        EXPECT_FALSE(webView->request());  // nothing was shown
        EXPECT_FALSE(webView->canGoBack());
    }
}

TEST_F(WebViewTest, PagesSeeAndSendTheRegisteredUserAgent) {
    // Nothing registered: the platform's own agent, also before any load.
    EXPECT_EQ(eval("navigator.userAgent"), WebView::systemUserAgent());

    const std::string agent = eval("navigator.userAgent") + " qxlum ios";
    foundation::UserDefaults::standard().registerDefaults({{"UserAgent", agent}, {"User-Agent", agent}});
    devserver().reset();
    loadAndWait(portalURL());
    EXPECT_EQ(eval("navigator.userAgent"), agent);
    auto requests = devserver().requests();
    ASSERT_FALSE(requests.empty());
    const auto& headers = requests.back()["headers"];
    EXPECT_EQ(requests.back()["path"], "index.php");
    EXPECT_EQ(headers.value("User-Agent", ""), agent);
}

std::string signedQuery(const std::string& user, const std::string& key) {
    const std::string time = "1700000000";
    std::string sign = foundation::Digest::hex(
        foundation::Digest::md5("username=" + user + "&appkey=" + key + "&logintime=" + time));
    return "?gameid=41&username=" + user + "&logintime=" + time + "&sign=" + sign;
}

TEST_F(WebViewTest, SdkPagesCheckTheirSignAndCallTheirPageObject) {
    std::vector<std::string> alerts;
    auto pageObject = std::make_shared<web::ScriptObject>();
    pageObject->addTextFunction("showAlert", [&](const std::optional<std::string>& text) {
        alerts.push_back(text.value_or("<none>"));
        return std::nullopt;
    });
    recorder->onFinish = [&](WebView& view) {
        if (hostIs(view, "qxsdk.localhost")) view.scriptContext()->setObject("UserHtmlVC", pageObject);
    };
    const std::string gift = devserver().url("qxsdk.localhost") + "vosdkfloat/gift.php";

    loadAndWait(gift + signedQuery("player1", "wrong-key"));
    EXPECT_EQ(recorder->events.back(), "finish");  // an error page is a page
    EXPECT_EQ(eval("document.title"), "出错了");

    loadAndWait(gift + signedQuery("player1", "qxdevsign"));
    EXPECT_EQ(eval("document.title"), "礼包中心");
    tap("领取");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("礼包码: ", 0), 0u);
}

TEST_F(WebViewTest, PageScriptsRunInDocumentOrderAndFailuresAreLogged) {
    TestHttpServer server;
    server.handle("/old", {.status = 302, .headers = {{"Location", "/page"}}});
    server.handle("/page", {.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                            .body = "<html><head><title>loading</title>"
                                    "<script>var order = ['inline1'];</script>"
                                    "<script src=\"/a.js\"></script>"
                                    "<script>throw new Error('bad script');</script>"
                                    "<script src=\"/missing.js\"></script>"
                                    "<script src=\"b.js\"></script>"
                                    "<script>order.push('inline2'); document.title = order.join(',');</script>"
                                    "</head><body><p>body</p></body></html>"});
    server.handle("/a.js", {.body = "order.push('a');"});
    server.handle("/b.js", {.body = "order.push('b');"});

    foundation::LogCapture log;
    loadAndWait(server.url("/old"));
    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(webView->url()->absoluteString(), server.url("/page"));  // after the redirect
    EXPECT_EQ(eval("document.title"), "inline1,a,b,inline2");
    auto lines = log.systemLines();
    auto logged = [&](const std::string& text) {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("JavaScript exception: Error: bad script"));
    EXPECT_TRUE(logged("script not loaded: " + server.url("/missing.js") + " (status 404)"));
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), WebView::systemUserAgent()) << request.target;
    }
}

// A page script or handler that never ends is stopped (the limit is made
// short here), whether it loops itself or through the jobs it queues, long
// ones or an endless chain of short ones: each is stopped once, the rest of
// the page goes on, its next scripts and their jobs run, and the application
// answers again. A WebAssembly loop never runs: WebAssembly is off, so the
// script and the handler fail at once. The page's own next script runs at
// the short limit too: it is kept far above what a script of a few steps
// takes on a shared machine, whose processor time can jump by tens of
// milliseconds.
TEST_F(WebViewTest, AScriptThatNeverEndsIsStoppedAndThePageGoesOn) {
    const double limit = web::ScriptContext::executionTimeLimit();
    // A module whose exported function is `loop br 0 end`.
#define WASM_LOOP                                                                                              \
    "new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, " \
    "0, 0, 3, 2, 1, 0, 7, 5, 1, 1, 102, 0, 0, 10, 9, 1, 7, 0, 3, 64, 12, 0, 11, 11]))).exports.f()"
    struct Case {
        const char* what;
        const char* script;
        const char* handler;
        int stops;
    } cases[] = {
        {"a loop", "while (true) {}", "for (;;) {}", 2},
        {"queued jobs that loop", "for (var i = 0; i < 100; i++) Promise.resolve().then(function () { for (;;) {} });",
         "for (var i = 0; i < 100; i++) Promise.resolve().then(function () { for (;;) {} })", 2},
        {"endless chains of short jobs", "(function f() { Promise.resolve().then(f); })()",
         "(async function () { for (;;) await 0; })()", 2},
        {"a WebAssembly loop", WASM_LOOP, WASM_LOOP, 0},
    };
#undef WASM_LOOP
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer server;
        server.handle("/page", {.body = std::string("<p id=state>loading</p><script>") + c.script +
                                        "</script>"
                                        "<script>document.getElementById('state').textContent = 'after';</script>"
                                        "<p onclick=\"" + c.handler + "\">spin</p>"});
        foundation::LogCapture log;
        web::ScriptContext::setExecutionTimeLimit(0.5);
        loadAndWait(server.url("/page"));
        EXPECT_EQ(recorder->events.back(), "finish");
        ui::Console::execute("tap spin");
        web::ScriptContext::setExecutionTimeLimit(limit);
        EXPECT_NE(ui::Console::execute("show").find("after"), std::string::npos);
        EXPECT_EQ(eval("document.getElementById('state').textContent"), "after");
        EXPECT_EQ(eval("var done = 'no'; Promise.resolve().then(function () { done = 'yes'; }); 1"), "1");
        EXPECT_EQ(eval("done"), "yes");
        const auto lines = log.systemLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.rfind("script stopped: it ran longer than 0.5 s", 0) == 0;
                                }),
                  c.stops);
    }
    web::ScriptContext::setExecutionTimeLimit(limit);
}

TEST_F(WebViewTest, LinksOnclickHandlersAndScriptNavigation) {
    TestHttpServer server;
    server.handle("/start", {.body = "<p><a href=\"/blocked\" onclick=\"return false\">blocked</a> "
                                     "<a href=\"#top\">top</a> "
                                     "<button onclick=\"location.href = '/second?x=1'\">go</button></p>"});
    server.handle("/second", {.body = "<title>second</title>"});
    loadAndWait(server.url("/start"));
    recorder->events.clear();

    tap("blocked");  // the handler answered false: the link is not followed
    tap("top");      // the same page: nothing to load
    loop.runUntilIdle();
    EXPECT_TRUE(recorder->events.empty());

    recorder->allow = [](const net::URLRequest& request) { return request.url().path() != "/second"; };
    tap("go");
    loop.runUntilIdle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"should Other " + server.url("/second?x=1")}));
    EXPECT_EQ(webView->url()->absoluteString(), server.url("/start"));

    recorder->allow = nullptr;
    tapAndWait("go");
    EXPECT_EQ(eval("document.title"), "second");
    EXPECT_TRUE(webView->canGoBack());
}

// An element taken out of the page by its scripts is freed: a button still
// shown for it does nothing, and a link whose own handler takes it out is
// followed all the same.
TEST_F(WebViewTest, ElementsTakenOutOfThePageAreNotTappedButTheirLinkIsFollowed) {
    TestHttpServer server;
    server.handle("/page", {.body = "<div id=\"box\"><a href=\"javascript:document.title = 'stale'\">stale</a></div>"
                                    "<p id=\"row\"><a href=\"/next\" onclick=\"this.id; "
                                    "document.getElementById('row').textContent = 'left'\">away</a></p>"});
    server.handle("/next", {.body = "<title>next</title>"});
    loadAndWait(server.url("/page"));
    auto stale = ui::Input::findViewWithText("stale");
    ASSERT_TRUE(stale);
    EXPECT_EQ(eval("document.getElementById('box').textContent = 'gone'"), "gone");
    ui::Input::tap(stale);
    loop.runUntilIdle();
    EXPECT_EQ(eval("document.title"), "");
    tapAndWait("away");
    EXPECT_EQ(eval("document.title"), "next");
}

TEST_F(WebViewTest, PageIsShownAsTextAndLinksThatFitTheWidth) {
    TestHttpServer server;
    server.handle("/page", {.body = "<h1>Title line</h1><p>Some words before the link that fill the row "
                                    "<a href=\"javascript:document.title = 'tapped'\">the link</a></p>"});
    webView->setFrame(ui::Rect(0, 0, 200, 300));
    loadAndWait(server.url("/page"));
    std::string screen = ui::ScreenRenderer::render();
    EXPECT_NE(screen.find("WebView 0,0,200,300 \"" + server.url("/page") + "\""), std::string::npos) << screen;
    EXPECT_NE(screen.find("Label 8,8,80,20 \"Title line\""), std::string::npos) << screen;
    // The link did not fit behind the words: it starts the next row, inside the view.
    auto link = std::dynamic_pointer_cast<ui::Button>(ui::Input::findViewWithText("the link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->frame().x(), 8);
    EXPECT_LE(link->frame().maxX(), 200);
    tap("the link");
    EXPECT_EQ(eval("document.title"), "tapped");
}

}  // namespace

namespace {

// A delegate may start another load, or let the web view go, inside any of its
// events. Another load started while the delegate decides on one is the newer
// and the only one that starts; a web view let go ends its load without
// further events and without touching freed memory.
TEST_F(WebViewTest, DelegateMayStartAnotherLoadOrDropTheViewInsideAnEvent) {
    TestHttpServer server;
    server.handle("/a", {.body = "<title>a</title><script src=\"/a.js\"></script>"});
    server.handle("/a.js", {.body = "document.title = 'a, scripted';"});
    server.handle("/b", {.body = "<title>b</title>"});
    const std::string a = server.url("/a");
    const std::string b = server.url("/b");
    const std::string nothing = "http://127.0.0.1:" + std::to_string(freePort()) + "/a";

    enum class Act { LoadB, DropView };
    struct Case {
        std::string first;
        std::string event;
        Act act;
        std::vector<std::string> events;
        std::string title;  // of the page shown at the end; "" when the view has gone
    } cases[] = {
        {a, "should", Act::LoadB, {"should Other " + a, "should Other " + b, "start", "finish"}, "b"},
        {a, "start", Act::LoadB, {"should Other " + a, "start", "should Other " + b, "start", "finish"}, "b"},
        {a, "finish", Act::LoadB,
         {"should Other " + a, "start", "finish", "should Other " + b, "start", "finish"}, "b"},
        {nothing, "fail", Act::LoadB,
         {"should Other " + nothing, "start", "fail " + std::to_string(net::URLErrorCannotConnectToHost),
          "should Other " + b, "start", "finish"},
         "b"},
        {a, "should", Act::DropView, {"should Other " + a, "start"}, ""},
        {a, "start", Act::DropView, {"should Other " + a, "start"}, ""},
        {a, "finish", Act::DropView, {"should Other " + a, "start", "finish"}, ""},
        {nothing, "fail", Act::DropView,
         {"should Other " + nothing, "start", "fail " + std::to_string(net::URLErrorCannotConnectToHost)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event + (c.act == Act::LoadB ? " loads another page" : " drops the view"));
        webView = WebView::create(window->bounds());
        window->addSubview(webView);
        recorder = std::make_shared<Recorder>();
        webView->setDelegate(recorder);
        bool acted = false;
        recorder->onEvent = [&](WebView& view, const std::string& event) {
            if (acted || event != c.event) return;
            acted = true;
            if (c.act == Act::LoadB) {
                view.loadRequest(net::URLRequest(*net::URL::parse(b)));
            } else {
                view.removeFromSuperview();
                webView.reset();
            }
        };
        load(c.first);
        loop.runUntil([&] { return recorder->events == c.events && (!webView || !webView->isLoading()); }, 10);
        loop.runUntilIdle();
        EXPECT_EQ(recorder->events, c.events);
        if (c.title.empty()) {
            EXPECT_FALSE(webView);
        } else {
            ASSERT_TRUE(webView);
            EXPECT_FALSE(webView->isLoading());
            EXPECT_EQ(eval("document.title"), c.title);
        }
        if (webView) webView->removeFromSuperview();
    }
}

}  // namespace

namespace {

// A page that goes elsewhere while it loads: the new page is the one shown,
// and the rest of the old page's scripts do not run.
TEST_F(WebViewTest, PageThatNavigatesDuringItsOwnLoad) {
    TestHttpServer server;
    server.handle("/inline", {.body = "<title>inline</title><script>location.href = '/b';</script>"});
    server.handle("/external", {.body = "<title>external</title><script>location.href = '/b';</script>"
                                        "<script src=\"/late.js\"></script>"});
    server.handle("/late.js", {.body = "document.title = 'late';", .delay = 0.2});
    server.handle("/b", {.body = "<title>b</title>"});
    struct Case {
        std::string path;
        std::vector<std::string> events;
    } cases[] = {
        // Its scripts have all run: it finishes before the new load starts.
        {"/inline", {"should Other " + server.url("/inline"), "start", "finish", "should Other " + server.url("/b"),
                     "start", "finish"}},
        // A script still loading: the new load replaces it.
        {"/external", {"should Other " + server.url("/external"), "start", "should Other " + server.url("/b"),
                       "start", "finish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        recorder->events.clear();
        load(server.url(c.path));
        ASSERT_TRUE(loop.runUntil([&] { return recorder->events.size() == c.events.size(); }, 10));
        loop.runUntilIdle();
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(webView->url()->absoluteString(), server.url("/b"));
        EXPECT_EQ(eval("document.title"), "b");
    }
}

// Nothing of ours outlives a web view that has gone: not the view, not the
// pages' contexts, not a native object bound into them.
TEST_F(WebViewTest, NothingOutlivesTheWebView) {
    TestHttpServer server;
    server.handle("/a", {.body = "<title>a</title><script src=\"/a.js\"></script>"
                                 "<a id=\"next\" href=\"/b\" onclick=\"window.seen = this\">next</a>"
                                 "<a href=\"javascript:X.touch(document.getElementById('next'))\">touch</a>"});
    server.handle("/a.js", {.body = "var kept = document.getElementById('next');"});
    server.handle("/b", {.body = "<title>b</title><script>location.href = '/a';</script>"});
    int touches = 0;
    auto object = std::make_shared<web::ScriptObject>();
    object->addTextFunction("touch", [&touches](const std::optional<std::string>&) {
        ++touches;
        return std::nullopt;
    });
    recorder->onFinish = [object](WebView& view) { view.scriptContext()->setObject("X", object); };
    std::weak_ptr<web::ScriptObject> weakObject = object;
    object.reset();

    loadAndWait(server.url("/a"));
    std::weak_ptr<web::ScriptContext> firstContext = webView->scriptContext();
    tap("touch");
    EXPECT_EQ(touches, 1);
    tapAndWait("next");
    ASSERT_TRUE(waitForLoad());  // b sends the view back to a
    EXPECT_EQ(eval("document.title"), "a");
    webView->goBack();
    load(server.url("/b"));  // replaces the load going back
    loop.runUntilIdle();

    std::weak_ptr<web::ScriptContext> lastContext = webView->scriptContext();
    std::weak_ptr<WebView> weakView = webView;
    webView->removeFromSuperview();
    webView.reset();
    recorder->onFinish = nullptr;
    loop.runUntilIdle();  // the load that was under way has no one to report to
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(firstContext.expired());
    EXPECT_TRUE(lastContext.expired());
    EXPECT_TRUE(weakObject.expired());
}

}  // namespace
