// The SDK's web pages against the devserver: the helper's four pages with the
// signed query (user names with "&", "#", "+", "%" and Chinese letters), the
// agreement page, the pages' script object and its host rule, the back arrow,
// and reLoadLogin's logout and new login panel.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/view/KVBASENav.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/KVShowHtmlVC.h"
#include "sdk/view/KVWebPage.h"
#include "sdk/view/UserHtmlVC.h"
#include "tests/sdk/FacadeFixture.h"

using foundation::RunLoop;
using testsupport::DevServer;

namespace {

// The helpers hand out shared pointers, and whoever holds one keeps the screen alive. Tests that
// check a screen's lifetime therefore keep only a weak pointer and drop their own reference before
// they run the loop. Time passes only where a test advances the main run loop or waits on a
// condition.
class WebPagesTest : public FacadeTest {
protected:
    // A helper page of `style` presented in a KVBASENav over the host, as the
    // helper opens it.
    std::shared_ptr<UserHtmlVC> openPage(int style) {
        auto storyboard = ui::Storyboard::named("UserShow", foundation::Bundle::withPath(getBundlePath()));
        EXPECT_TRUE(storyboard);
        if (!storyboard) return nullptr;
        auto page = std::dynamic_pointer_cast<UserHtmlVC>(storyboard->instantiateViewController("UserHtmlVC"));
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        // The style is set before the page is presented, so that the page already has it when its
        // view comes up. The loop then runs for one second to let the animated presentation
        // finish.
        page->setStyle(style);
        hostRoot_->presentViewController(KVBASENav::create(page), true);
        RunLoop::main().advance(1);
        return page;
    }

    // A web view that has not begun its load also answers false to isLoading, so the wait asks for
    // a request as well. Without that second condition it could end before the load starts.
    static void waitForPage(const std::shared_ptr<web::WebView>& webView) {
        waitFor([&] { return !webView->isLoading() && webView->request().has_value(); }, "the page");
    }

    // The result is null when no view carries the tag or when the view is of another class.
    // Callers assert on it before use, or expect the null itself, as the unknown style does.
    static std::shared_ptr<ui::ActivityIndicatorView> spinnerOf(const std::shared_ptr<ui::ViewController>& screen) {
        return std::dynamic_pointer_cast<ui::ActivityIndicatorView>(screen->view()->viewWithTag(KVPageSpinnerTag));
    }

    // Logs the form's name in with its password, to the end; the panel goes.
    static void enterPassword(std::shared_ptr<KVAlterLoginVC> panel) {
        // The panel is taken by value and callers move theirs in, so that the reset below drops
        // the test's last reference. A caller that kept a copy would hold the panel alive past its
        // closing.
        panel->loginView()->LoginPasswordTF()->setText(std::string("pw123456"));
        ui::Input::tap(panel->loginView()->EnterButton());
        panel.reset();
        waitForAnswers();
        RunLoop::main().advance(3);
    }

    static std::string evaluate(const std::shared_ptr<web::WebView>& webView, const std::string& script) {
        return webView->stringByEvaluatingScript(script);
    }
};

// Three names times four pages give twelve loads, each on a server reset beforehand. The title
// does the main work: it shows that the answer was the wanted page, which the address alone could
// not prove.
TEST_F(WebPagesTest, HelperPagesOpenWithASignedQueryTheServerAccepts) {
    struct Page {
        int style;
        const char* title;
    };
    const Page pages[] = {
        {KVUserPageCentre, "用户中心"}, {KVUserPageGift, "礼包中心"},
        {KVUserPageService, "客服中心"}, {KVUserPageForum, "玩家论坛"},
    };
    // The second name breaks a query that is not encoded: "&" would end the value after "a", "#"
    // would start the fragment, "+" would be read as a space, and "%e" is an incomplete escape.
    // The third adds letters that need UTF-8 bytes.
    const std::string names[] = {"player01", "a&b#c+d%e", "玩家&一号"};
    for (const auto& name : names) {
        ShareVale::sharedInstance()->setUserName(name);
        for (const auto& p : pages) {
            SCOPED_TRACE(name + " " + p.title);
            DevServer::shared().reset();
            auto page = openPage(p.style);
            ASSERT_TRUE(page);
            auto spinner = spinnerOf(page);
            ASSERT_TRUE(spinner);
            // The square is centred across the screen, but its middle lies 30 points above the
            // screen's middle: the top is at half the height less 80, and half of its own 100 is
            // added back.
            EXPECT_EQ(spinner->frame(), (ui::Rect{ui::Screen::main().bounds().width() / 2 - 50,
                                                  ui::Screen::main().bounds().height() / 2 - 80, 100, 100}));
            auto webView = page->webView();
            waitForPage(webView);
            const std::string address = webView->request()->url().absoluteString();
            // rfind with position 0 is a test for a prefix. The comparison stops after
            // "username=", because what follows depends on the encoded name and the sign.
            EXPECT_EQ(address.rfind(*UserHtmlVC::pageAddress(p.style) + "?gameid=41&username=", 0), 0u) << address;
            // The server accepted the sign: its page, not its error page.
            EXPECT_EQ(page->titlelable()->text(), Text(p.title));
            EXPECT_EQ(evaluate(webView, "document.title"), p.title);
            EXPECT_FALSE(spinner->isAnimating());
            // These two pages print the name they received, so the comparison covers the whole
            // round trip: encoded into the query, decoded by the server and written into the page
            // unchanged.
            if (p.style == KVUserPageCentre || p.style == KVUserPageForum) {
                EXPECT_EQ(evaluate(webView, "document.getElementById('username').textContent"), name);
            }
            EXPECT_EQ(evaluate(webView, "typeof UserHtmlVC"), "object");
            // The page must be gone before the next turn, since openPage presents over the same
            // host controller again.
            hostRoot_->dismissViewController(false);
            RunLoop::main().advance(1);
        }
    }
}

TEST_F(WebPagesTest, AgreementPageOpensWithItsTitle) {
    auto page = KVShowHtmlVC::create();
    hostRoot_->presentViewController(KVBASENav::create(page), true);
    RunLoop::main().advance(1);
    waitForPage(page->WEBVIEW());
    // The base address is joined to the path with nothing between them, so it has to end in a
    // slash.
    EXPECT_EQ(page->WEBVIEW()->request()->url().absoluteString(), QXSettings::SDKServerBaseURL() + "sdk/xieyi.html");
    EXPECT_EQ(page->HTMLSTRING(), "sdk/xieyi.html");
    EXPECT_FALSE(spinnerOf(page)->isAnimating());
    auto titleView = page->navigationItem().titleView();
    ASSERT_TRUE(titleView);
    EXPECT_EQ(titleView->tag(), KVBarTitleViewTag);
    EXPECT_TRUE(ui::Input::findViewWithText("用户协议"));
    // Its back arrow closes it.
    page->popAction();
    RunLoop::main().advance(1);
    EXPECT_FALSE(hostRoot_->presentedViewController());
}

// The tap lands on a button inside the web page, so this covers the way from the page's script to
// a native notice. Only the start of the text is compared, as the code after it is not fixed here.
// The notice must also go by itself within a second, without a tap.
TEST_F(WebPagesTest, ShowAlertShowsTheNotice) {
    ShareVale::sharedInstance()->setUserName(std::string("player01"));
    auto page = openPage(KVUserPageGift);
    waitForPage(page->webView());
    ASSERT_TRUE(ui::Input::tap(ui::Input::findViewWithText("领取")));
    ASSERT_EQ(alertTitles().size(), 1u);
    EXPECT_EQ(alertTitles()[0]->rfind("礼包码: ", 0), 0u);
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(WebPagesTest, ReLoadLoginClosesThePageLogsOutAndOpensTheLoginPanel) {
    addAccount("player01", "pw123456");
    auto store = ShareVale::sharedInstance();
    store->setUserName(std::string("player01"));
    // The logged-in state is written straight into the store, with no login before it, so the
    // single success counted later can only come from the new panel.
    store->setLoginStyle(LoginStyleLoggedIn);
    auto outcomes = openLogin();  // the host's login callers
    // Only the panel is closed here. The callbacks given by openLogin must outlive it, because the
    // login after the switch is expected to reach them.
    KVAlterLoginVC::openPanel()->dismiss();
    auto helper = QXSDK::loadHelperToView(host_);
    ASSERT_TRUE(helper);

    auto page = openPage(KVUserPageCentre);
    waitForPage(page->webView());
    // From here on the test holds no strong reference, so the weak pointer shows whether anything
    // else keeps the page alive after it closes.
    std::weak_ptr<UserHtmlVC> weakPage = page;
    page.reset();
    ASSERT_TRUE(ui::Input::tap(ui::Input::findViewWithText("切换账号")));
    // The page closes first; the logout waits for the end of its closing.
    RunLoop::main().advance(0.1);
    // At 0.1 s after the tap the closing is still running and the user must still be logged in. By
    // 0.6 s in total the page is gone and the state has changed.
    EXPECT_EQ(store->loginStyle(), LoginStyleLoggedIn);
    RunLoop::main().advance(0.5);
    EXPECT_FALSE(hostRoot_->presentedViewController());
    EXPECT_EQ(store->loginStyle(), LoginStyleLoggedOut);
    EXPECT_FALSE(weakPage.lock()) << "the page outlived its closing";
    // The local state changes without waiting for the server, so the request may be recorded later
    // than the checks above and needs a wait of its own.
    waitFor([] { return !requestsTo("sdk/logout.php").empty(); }, "the logout notice");
    EXPECT_EQ(requestsTo("sdk/logout.php")[0]["a"], "player01");
    EXPECT_TRUE(helper->isHidden());

    // A new panel shows the form with the saved name; its login reaches the host.
    auto panel = panelWithLoginView();
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "player01");
    enterPassword(std::move(panel));
    ASSERT_EQ(outcomes->successes.size(), 1u);
    EXPECT_EQ(outcomes->successes[0].userName, Text("player01"));
    EXPECT_FALSE(helper->isHidden());

    // Again, and the game asks for the login itself while that panel is up:
    // the game hears the login once, through the callbacks it gave last.
    page = openPage(KVUserPageCentre);
    waitForPage(page->webView());
    page.reset();
    ASSERT_TRUE(ui::Input::tap(ui::Input::findViewWithText("切换账号")));
    RunLoop::main().advance(1);
    panel = panelWithLoginView();
    auto again = openLogin();
    // A second login request while a panel is up must reuse that panel and not stack another one.
    // Only the callbacks are replaced.
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);
    enterPassword(std::move(panel));
    // The first set of callbacks stays at the one success from the earlier round, and the new set
    // gets exactly one. A login reported to both would raise the first count to two.
    EXPECT_EQ(outcomes->successes.size(), 1u);
    EXPECT_EQ(again->successes.size(), 1u);
}

TEST_F(WebPagesTest, PagesOfOtherHostsGetNoScriptObject) {
    ShareVale::sharedInstance()->setUserName(std::string("player01"));
    auto page = openPage(KVUserPageForum);
    auto webView = page->webView();
    waitForPage(webView);
    EXPECT_EQ(evaluate(webView, "typeof UserHtmlVC"), "object");
    ASSERT_TRUE(ui::Input::tap(ui::Input::findViewWithText("游戏大厅")));
    // Just after the tap the old page can still be the current one with no load running, so the
    // wait also asks for the new host.
    waitFor([&] { return !webView->isLoading() && webView->url()->host() == Text("portal.localhost"); },
            "the portal page");
    EXPECT_EQ(evaluate(webView, "typeof UserHtmlVC"), "undefined");

    // The back arrow goes back one page and stays; at the first page it closes.
    page->popAction();
    waitFor([&] { return !webView->isLoading() && webView->url()->path() == "/forum.php"; }, "the way back");
    EXPECT_TRUE(hostRoot_->presentedViewController());
    // The script object follows the page now shown: it disappeared on the portal's host and is
    // back once the forum's page is loaded again.
    EXPECT_EQ(evaluate(webView, "typeof UserHtmlVC"), "object");
}

TEST(WebOrigin, SameSchemeHostAndPort) {
    struct Case {
        const char* url;
        const char* base;
        bool same;
    };
    // The rows vary one part at a time. Host names match without regard to case, and a missing
    // port counts as the scheme's default, 80 for http. Another port, another scheme or a host
    // that merely begins with the right name does not match. A base that cannot be parsed matches
    // nothing.
    const Case cases[] = {
        {"http://account.localhost:8510/api.php", "http://account.localhost:8510/", true},
        {"http://ACCOUNT.localhost:8510/x", "http://account.localhost:8510/", true},
        {"http://account.localhost/x", "http://account.localhost:80/", true},
        {"http://account.localhost:8511/x", "http://account.localhost:8510/", false},
        {"https://account.localhost:8510/x", "http://account.localhost:8510/", false},
        {"http://account.localhost.evil:8510/x", "http://account.localhost:8510/", false},
        {"http://account.localhost:8510/x", "not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " vs " + c.base);
        auto url = net::URL::parse(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(isSameWebOrigin(*url, c.base), c.same);
    }
}

TEST_F(WebPagesTest, BackArrowAtTheFirstPageClosesAndShowsTheHelper) {
    ShareVale::sharedInstance()->setUserName(std::string("player01"));
    auto helper = QXSDK::loadHelperToView(host_);
    ASSERT_TRUE(helper);
    // The helper is hidden by hand, so that finding it visible at the end can only be the effect
    // of the page's closing.
    helper->setHidden(true);
    auto page = openPage(KVUserPageService);
    waitForPage(page->webView());
    std::weak_ptr<UserHtmlVC> weakPage = page;
    // The web view is watched apart from its page, because something else could keep it alive
    // after the page itself is gone.
    std::weak_ptr<web::WebView> weakWebView = page->webView();
    page->popAction();
    page.reset();
    RunLoop::main().advance(1);
    EXPECT_FALSE(hostRoot_->presentedViewController());
    EXPECT_FALSE(helper->isHidden());
    EXPECT_FALSE(weakPage.lock()) << "the page outlived its closing";
    EXPECT_FALSE(weakWebView.lock());
}

TEST_F(WebPagesTest, NoPageForAnUnknownStyleOrAnAddressThatIsNoURL) {
    auto none = openPage(7);
    // With a style that has no address the screen still opens, but it gets no spinner and starts
    // no load.
    EXPECT_FALSE(spinnerOf(none));
    EXPECT_FALSE(none->webView()->isLoading());
    hostRoot_->dismissViewController(false);
    RunLoop::main().advance(1);

    // The spaces in the host keep the address from parsing. The setting is changed before the page
    // is opened, because the page builds its address from it.
    bundle_->setSetting("accountWebBaseURL", "http://bad host name/");
    auto broken = openPage(KVUserPageCentre);
    auto spinner = spinnerOf(broken);
    // Either outcome is accepted, no spinner at all or one that stands still. What must not happen
    // is a spinner turning with no load behind it.
    EXPECT_TRUE(!spinner || !spinner->isAnimating());
    EXPECT_FALSE(broken->webView()->isLoading());
}

TEST_F(WebPagesTest, FailedLoadStopsTheSpinner) {
    // Port 1 is expected to have no listener, so the address is valid but the connection is
    // refused. This takes the load's failure path, unlike the malformed address above.
    bundle_->setSetting("accountWebBaseURL", "http://account.localhost:1/");
    ShareVale::sharedInstance()->setUserName(std::string("player01"));
    auto page = openPage(KVUserPageCentre);
    auto spinner = spinnerOf(page);
    ASSERT_TRUE(spinner);
    waitFor([&] { return !page->webView()->isLoading(); }, "the failed load");
    EXPECT_FALSE(spinner->isAnimating());
}

}  // namespace
