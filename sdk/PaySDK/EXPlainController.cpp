/*
 * Shows a server page in a web view and ties a spinner to its loading. The scene builder makes the
 * web view with this screen as delegate, and viewDidLoad then starts the load through
 * loadPageWithSpinner. The spinner is stopped from didFinishLoad.
 */
#include "sdk/PaySDK/EXPlainController.h"

#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/view/KVWebPage.h"

std::shared_ptr<EXPlainController> EXPlainController::create() { return std::make_shared<EXPlainController>(); }

void EXPlainController::registerScene(const std::string& bundlePath) {
    ui::Storyboard::registerControllerScene<EXPlainController>(
        bundlePath, "PayShow", kSceneIdentifier, [](EXPlainController& page) {
            auto me = std::static_pointer_cast<EXPlainController>(page.shared_from_this());
            std::shared_ptr<web::WebView> webView;
            // makeWebPageView returns the root view and passes the web view back through its last
            // argument, so setWebview has to come after it.
            auto root = makeWebPageView(
                std::shared_ptr<web::WebViewDelegate>(me, static_cast<web::WebViewDelegate*>(&page)), webView);
            page.setWebview(webView);
            return root;
        });
}

void EXPlainController::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    SetBarTitleViewWithTitle(std::string("充值说明"), ui::Image::named(getImagePath("pay_Title_icon")));
    if (auto web = webview()) web->scrollView()->setBounces(false);
    loadUrl();
}

void EXPlainController::loadUrl() {
    // The address is joined without a separator and kPagePath has no leading slash, so the base
    // URL must end with one.
    if (auto web = webview()) loadPageWithSpinner(*this, *web, QXSettings::SDKServerBaseURL() + kPagePath);
}

bool EXPlainController::shouldStartLoad(web::WebView&, const net::URLRequest&, web::NavigationType) { return true; }

void EXPlainController::didStartLoad(web::WebView&) {}

void EXPlainController::didFinishLoad(web::WebView&) { stopPageSpinner(*this); }

void EXPlainController::didFailLoad(web::WebView&, const net::Error&) {}
