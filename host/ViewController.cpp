/*
 * Shows the portal in a web view and connects its script with the SDK login. The storyboard scene
 * creates the controller and its view; viewDidLoad then builds the address and starts the load.
 * When a page has finished loading, its origin decides whether it receives the ROOTVC bridge. A
 * webLogin call from the page opens the login panel, and a success travels back through ocSendWeb
 * into the script context kept from that load. Without such a context nothing is sent.
 */
#include "host/ViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/web/EscapeScriptString.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/QXSDK.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVWebPage.h"

std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

// shared_from_this needs an object already owned by a shared_ptr, so controllers must come from
// create() and self() must not be called in a constructor.
std::shared_ptr<ViewController> ViewController::self() {
    return std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::viewWillAppear(bool animated) { ui::ViewController::viewWillAppear(animated); }

// Relies on the view builder having set the web view already.
void ViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const std::string channel = getAgent();
    if (auto web = webView()) web->scrollView()->setBounces(false);
    loadurl(portalAddress(channel, getUUID()));
}

std::string ViewController::getAgent() {
    auto text = foundation::Bundle::main()->textResource("KAVChannel", "");
    return text && !text->empty() ? *text : std::string("default");
}

std::string ViewController::getUUID() { return foundation::Device::current().advertisingIdentifier(); }

// Nothing is inserted between the base address and "index.php", so the base must end with a slash.
// The channel is used twice, as AppID and as agent.
std::string ViewController::portalAddress(const std::string& channel, const std::string& uuid) {
    return QXSettings::portalBaseURL() + "index.php?s=index/index/AppID/" + channel + "/OpenID/" +
           QXSettings::platformAppID() + "/gameid/" + kGameID + "/agent/" + channel + "/imei/" + uuid;
}

void ViewController::loadurl(const std::string& address) {
    auto root = view();
    const ui::Rect bounds = root->bounds();
    auto spinner = ui::ActivityIndicatorView::create();
    // Centred across, and 30 above the middle: in a 320 by 480 view the origin is (110, 160), so
    // the spinner's centre is (160, 210) against the view's (160, 240).
    spinner->setFrame(ui::Rect(bounds.width() / 2 - 50, bounds.height() / 2 - 80, 100, 100));
    spinner->setTag(kSpinnerTag);
    spinner->setColor(ui::Color::redColor());
    spinner->startAnimating();
    root->addSubview(spinner);

    auto web = webView();
    auto url = net::URL::parse(address);
    if (!url) {
        // The address holds what no URL can (a channel file with a line
        // break, say): nothing loads, as with a failed load.
        foundation::systemLog("portal address is not a URL: " + address);
        stopSpinner();
        return;
    }
    if (web) web->loadRequest(net::URLRequest(*url));
}

// Every navigation is allowed; the origin is examined in didFinishLoad, where it decides about the
// bridge alone.
bool ViewController::shouldStartLoad(web::WebView&, const net::URLRequest&, web::NavigationType) { return true; }

void ViewController::didStartLoad(web::WebView&) {}

void ViewController::didFinishLoad(web::WebView& webView) {
    stopSpinner();
    // Only the portal's own pages, by scheme, host and port, get the bridge:
    // another site on the portal's host name (another port, or plain http
    // beside https) must not open the login and learn the player's name.
    auto shown = webView.url();
    if (shown && isSameWebOrigin(*shown, QXSettings::portalBaseURL())) {
        // Fetched anew after each matching load, so that later scripts go to the page now shown;
        // the bridge object itself is reused.
        jscontext_ = webView.scriptContext();
        if (jscontext_) jscontext_->setObject("ROOTVC", bridge());
    } else {
        // Dropping the context also turns ocSendWeb into a no-op, so a login that finishes now
        // does not send the name to the foreign page.
        jscontext_.reset();
    }
    foundation::systemLog("加载完成");
}

void ViewController::didFailLoad(web::WebView&, const net::Error&) { stopSpinner(); }

// The cast makes this do nothing when no view carries the tag or when the tagged view is not a
// spinner.
void ViewController::stopSpinner() {
    if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(view()->viewWithTag(kSpinnerTag)))
        spinner->stopAnimating();
}

std::shared_ptr<web::ScriptObject> ViewController::bridge() {
    if (bridge_) return bridge_;
    // The page holds the bridge, the controller holds the page's context: the
    // bridge reaches the controller weakly.
    std::weak_ptr<ViewController> weak = self();
    bridge_ = std::make_shared<web::ScriptObject>();
    // The page may keep the bridge longer than the controller lives; then webLogin does nothing
    // and checkApp returns no value.
    bridge_->addAction("webLogin", [weak] {
        if (auto vc = weak.lock()) vc->webLogin();
    });
    bridge_->addTextFunction("checkApp", [weak](const std::optional<std::string>& ids) -> std::optional<std::string> {
        auto vc = weak.lock();
        if (!vc) return std::nullopt;
        return vc->checkApp(ids);
    });
    return bridge_;
}

// The work is put in a closure so that it can run at once on the main thread or be posted there
// from another. The closure holds the controller strongly, which keeps it alive until a posted
// call has run.
void ViewController::webLogin() {
    auto me = self();
    auto open = [me] {
        // The page asked before and that panel is still open: the bridge's
        // handlers are in it already, and one login reaches the page once.
        if (auto panel = me->loginPanel_.lock(); panel && panel == KVAlterLoginVC::openPanel()) return;
        // The success handler holds the controller while the panel holds it.
        QXSDK::loadLoginViewResultSuccess(
            [me](const std::optional<std::string>& loginTime, const std::optional<std::string>& userName,
                 const std::optional<std::string>& sign) { me->webLoginSuccessHandler(loginTime, userName, sign); },
            [me](long code, const std::optional<std::string>& message) { me->webLoginFailureHandler(code, message); });
        // Recorded after the load call, because before it openPanel() could not yet give the panel
        // which that call opens.
        me->loginPanel_ = KVAlterLoginVC::openPanel();
    };
    if (foundation::RunLoop::main().isCurrentThread()) open();
    else foundation::postToMain(open);
}

void ViewController::webLoginSuccessHandler(const std::optional<std::string>&,
                                            const std::optional<std::string>& userName,
                                            const std::optional<std::string>&) {
    // The name lands inside a single-quoted script literal, so it must be escaped: the quote in
    // O'Neil would otherwise end the literal early. To the script engine the "javascript:" prefix
    // is merely a statement label.
    ocSendWeb("javascript:login('" + web::escapeScriptString(userName.value_or("")) + "')");
}

void ViewController::webLoginFailureHandler(long, const std::optional<std::string>&) {}

// Unlike the scheme list of the settings, empty pieces are kept, so the answers line up with the
// ids by position. "12,34" with only game 12 installed gives "1,0", and "12," gives two answers.
std::string ViewController::checkApp(const std::optional<std::string>& ids) {
    if (!ids || ids->empty()) return "";
    std::string answer;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = ids->find(',', start);
        const std::string piece = ids->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // start is 0 only for the first piece; after a comma it is at least 1, even when the first
        // piece was empty.
        if (start > 0) answer += ",";
        answer += ui::Application::shared().canOpenURL("QXAliPayScheme" + piece + "://") ? "1" : "0";
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    foundation::systemLog(answer);
    return answer;
}

void ViewController::ocSendWeb(const std::string& script) {
    if (jscontext_) jscontext_->evaluate(script);
}

void registerMainStoryboard() {
    const std::string bundle = foundation::Bundle::main()->bundlePath();
    // The scene closure makes a new controller each time it is run.
    ui::Storyboard::registerScene(bundle, "Main", "ViewController", [] {
        auto vc = ViewController::create();
        std::weak_ptr<ViewController> weak = vc;
        // The controller holds this builder, so a strong capture would form a cycle and the
        // controller would never be freed.
        vc->setViewBuilder([weak](ui::ViewController&) -> ui::ViewRef {
            const ui::Rect screen = ui::Screen::main().bounds();
            auto root = std::make_shared<ui::View>(screen);
            root->setBackgroundColor(ui::Color::whiteColor());
            auto web = web::WebView::create(ui::Rect(0, 0, screen.width(), screen.height()));
            // The root view is what keeps the web view alive, as the controller refers to it only
            // weakly.
            root->addSubview(web);
            if (auto controller = weak.lock()) {
                controller->setWebView(web);
                web->setDelegate(controller);
            }
            return root;
        });
        return vc;
    });
    ui::Storyboard::setInitialScene(bundle, "Main", "ViewController");
}
