#include "sdk/view/UserHtmlVC.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/web/ScriptObject.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"
#include "sdk/view/KavHUD.h"
#include "sdk/view/SDKLogout.h"
#include "sdk/view/KVWebPage.h"

namespace {

constexpr const char* kStoryboard = "UserShow";
constexpr const char* kAgentSuffix = "dalvixMobileSDK 1.0.161124";

std::function<void()>& reLoadLoginHandler() {
    static std::function<void()> handler;
    return handler;
}

// What the floating helper's page runs once it has closed after the page
// asked for a new login: the SDK's own road when its set-up handed one over,
// else (a host that floated the helper before any other call of the SDK) the
// logout and a login panel, which has no login callbacks to call since none
// were given yet.
void logoutAfterPageClosed() {
    if (auto& handler = reLoadLoginHandler()) {
        handler();
        return;
    }
    logOutOfSDK();
    KVAlterLoginVC::loadAlterLoginVCResultSuccess({}, {});
}

}  // namespace

void UserHtmlVC::registerScene(const std::string& bundlePath) {
    ui::Storyboard::registerControllerScene<UserHtmlVC>(
        bundlePath, kStoryboard, kSceneIdentifier, [](UserHtmlVC& screen) {
            std::shared_ptr<web::WebView> webView;
            auto me = std::static_pointer_cast<UserHtmlVC>(screen.shared_from_this());
            auto root = makeWebPageView(
                std::shared_ptr<web::WebViewDelegate>(me, static_cast<web::WebViewDelegate*>(&screen)), webView);
            screen.setWebView(webView);
            return root;
        });
}

void UserHtmlVC::setReLoadLoginHandler(std::function<void()> handler) { reLoadLoginHandler() = std::move(handler); }

std::shared_ptr<UserHtmlVC> UserHtmlVC::create() { return std::make_shared<UserHtmlVC>(); }

std::optional<std::string> UserHtmlVC::pageAddress(int style) {
    switch (style) {
    case KVUserPageCentre: return QXSettings::accountWebBaseURL() + "api.php?s=/user/index/username/";
    case KVUserPageGift: return QXSettings::SDKServerBaseURL() + "vosdkfloat/gift.php";
    case KVUserPageService: return QXSettings::SDKServerBaseURL() + "vosdkfloat/kefu.php";
    case KVUserPageForum: return QXSettings::SDKServerBaseURL() + "forum.php";
    default: return std::nullopt;
    }
}

void UserHtmlVC::showAlert(const std::optional<std::string>& text) { KavHUD::showmessage(text); }

void UserHtmlVC::reLoadLogin() {
    auto page = vc();
    if (!page) return;
    auto nav = page->navigationController();
    if (!nav) return;
    nav->dismissViewController(true, [] { logoutAfterPageClosed(); });
}

void UserHtmlVC::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    auto page = webView();
    if (page) page->scrollView()->setBounces(false);
    if (auto address = pageAddress(style_)) loadurl(*address + getWebViewURLArgument());
}

std::string UserHtmlVC::relaceurlString(const std::string& text) const {
    return NetWorkManager::sharedInstance()->relaceurlString(text);
}

void UserHtmlVC::setUseragent() {
    auto page = webView();
    if (!page) return;
    oldUserAgent_ = page->stringByEvaluatingScript("navigator.userAgent");
    nowUserAgent_ = *oldUserAgent_ + kAgentSuffix;
    foundation::UserDefaults::standard().registerDefaults({{"UserAgent", *nowUserAgent_}});
}

void UserHtmlVC::loadurl(const std::string& address) {
    if (auto page = webView()) loadPageWithSpinner(*this, *page, address);
}

bool UserHtmlVC::shouldStartLoad(web::WebView&, const net::URLRequest&, web::NavigationType) { return true; }

void UserHtmlVC::didStartLoad(web::WebView&) {}

void UserHtmlVC::didFinishLoad(web::WebView& page) {
    bindScriptObject(page);
    setTitle(page.stringByEvaluatingScript("document.title"));
    stopPageSpinner(*this);
}

void UserHtmlVC::didFailLoad(web::WebView&, const net::Error&) { stopPageSpinner(*this); }

// Only pages of the SDK's own web hosts, by scheme, host and port, get the
// script object: another site on the same host name (another port) or a page
// the player followed a link to must not be able to log the player out.
void UserHtmlVC::bindScriptObject(web::WebView& page) {
    auto context = page.scriptContext();
    auto url = page.url();
    if (!context || !url) return;
    const bool ownPage =
        isSameWebOrigin(*url, QXSettings::accountWebBaseURL()) || isSameWebOrigin(*url, QXSettings::SDKServerBaseURL());
    if (!ownPage) return;
    auto object = UserHtmlVC::create();
    object->setVc(std::static_pointer_cast<UserHtmlVC>(shared_from_this()));
    auto face = std::make_shared<web::ScriptObject>();
    face->addTextFunction("showAlert", [object](const std::optional<std::string>& text) -> std::optional<std::string> {
        object->showAlert(text);
        return std::nullopt;
    });
    // The page closes after the script call has returned: the web view that
    // runs the script must not go away under it.
    face->addAction("reLoadLogin", [object] { foundation::postToMain([object] { object->reLoadLogin(); }); });
    context->setObject(kScriptName, face);
}

void UserHtmlVC::popAction() {
    auto keep = shared_from_this();
    auto page = webView();
    if (page && page->canGoBack()) {
        page->goBack();
        return;
    }
    hiddenLeftBtn();
    auto nav = navigationController();
    if (!nav) return;
    if (auto titleView = nav->navigationBar()->viewWithTag(KVBarTitleViewTag)) titleView->removeFromSuperview();
    if (nav->viewControllers().size() == 1) {
        nav->dismissViewController(true);
        showFirstHelper(ui::Application::shared().keyWindow());
    }
}
