/*
 * Shows one fixed server page in a web view. loadView builds the web view, viewDidLoad starts the
 * request, and the finish and failure callbacks both stop the spinner, so it does not outlast a
 * failed load.
 */
#include "sdk/view/KVShowHtmlVC.h"

#include "platform/ui/Image.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/view/KVWebPage.h"

std::shared_ptr<KVShowHtmlVC> KVShowHtmlVC::create() { return std::make_shared<KVShowHtmlVC>(); }

void KVShowHtmlVC::loadView() {
    std::shared_ptr<web::WebView> page;
    auto me = std::static_pointer_cast<KVShowHtmlVC>(shared_from_this());
    // This aliasing shared_ptr points at the delegate base but shares the controller's ownership
    // count, so no second owner arises.
    setView(makeWebPageView(std::shared_ptr<web::WebViewDelegate>(me, static_cast<web::WebViewDelegate*>(this)), page));
    // Held weakly, as the view tree owns it; users of WEBVIEW() must check for null.
    WEBVIEW_ = page;
}

void KVShowHtmlVC::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    HTMLSTRING_ = kPagePath;
    auto page = WEBVIEW();
    if (page) page->scrollView()->setBounces(false);
    loadurl(QXSettings::SDKServerBaseURL() + kPagePath);
    // The title image comes from the application's own bundle.
    SetBarTitleViewWithTitle(std::string("用户协议"), ui::Image::named("xieyi"));
}

void KVShowHtmlVC::loadurl(const std::string& address) {
    if (auto page = WEBVIEW()) loadPageWithSpinner(*this, *page, address);
}

bool KVShowHtmlVC::shouldStartLoad(web::WebView&, const net::URLRequest&, web::NavigationType) { return true; }

void KVShowHtmlVC::didStartLoad(web::WebView&) {}

void KVShowHtmlVC::didFinishLoad(web::WebView&) { stopPageSpinner(*this); }

void KVShowHtmlVC::didFailLoad(web::WebView&, const net::Error&) { stopPageSpinner(*this); }
