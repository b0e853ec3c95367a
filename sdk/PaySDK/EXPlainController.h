// The payment-explanation screen: the SDK server's page "sdk/pay_des.html" in
// a web view, with a red spinner until a page has loaded. A scene of the
// storyboard "PayShow", opened from the payment centre's menu; the back arrow
// returns there.
#pragma once

#include <memory>
#include <string>

#include "platform/web/WebView.h"
#include "sdk/view/KVBASEVC.h"

class EXPlainController : public KVBASEVC, public web::WebViewDelegate {
public:
    // The scene's identifier in the storyboard "PayShow".
    static constexpr const char* kSceneIdentifier = "EXPlainController";
    // The page, after SDKServerBaseURL.
    static constexpr const char* kPagePath = "sdk/pay_des.html";

    static std::shared_ptr<EXPlainController> create();
    // Registers the scene (a web view filling the screen, this screen its
    // delegate) in the storyboard "PayShow" of the bundle at `bundlePath`.
    static void registerScene(const std::string& bundlePath);

    // Back arrow, the bar title "充值说明", a web view that does not bounce,
    // then loadUrl.
    void viewDidLoad() override;
    // Loads SDKServerBaseURL + "sdk/pay_des.html" (its host as written) with
    // the spinner running.
    void loadUrl();

    // Every load is allowed; any finished load stops the spinner; a failed
    // one leaves it turning.
    bool shouldStartLoad(web::WebView& webView, const net::URLRequest& request, web::NavigationType type) override;
    void didStartLoad(web::WebView& webView) override;
    void didFinishLoad(web::WebView& webView) override;
    void didFailLoad(web::WebView& webView, const net::Error& error) override;

    std::shared_ptr<web::WebView> webview() const { return webview_.lock(); }
    void setWebview(const std::shared_ptr<web::WebView>& w) { webview_ = w; }

private:
    std::weak_ptr<web::WebView> webview_;
};
