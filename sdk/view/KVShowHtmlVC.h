// The user agreement ("用户协议"): the SDK server's page "sdk/xieyi.html" in a
// web view, with the red spinner while it loads, the title view "用户协议" with
// the image "xieyi" of the application's bundle, and the base screen's back
// arrow. The login view's agreement control opens it inside a KVBASENav.
#pragma once

#include <memory>
#include <string>

#include "platform/web/WebView.h"
#include "sdk/view/KVBASEVC.h"

class KVShowHtmlVC : public KVBASEVC, public web::WebViewDelegate {
public:
    // The page's path under the SDK server's base URL.
    static constexpr const char* kPagePath = "sdk/xieyi.html";

    static std::shared_ptr<KVShowHtmlVC> create();

    void loadView() override;
    void viewDidLoad() override;
    // Loads the address with the spinner running.
    void loadurl(const std::string& address);

    bool shouldStartLoad(web::WebView& webView, const net::URLRequest& request, web::NavigationType type) override;
    void didStartLoad(web::WebView& webView) override;
    void didFinishLoad(web::WebView& webView) override;
    void didFailLoad(web::WebView& webView, const net::Error& error) override;

    const std::string& HTMLSTRING() const { return HTMLSTRING_; }
    void setHTMLSTRING(std::string text) { HTMLSTRING_ = std::move(text); }
    std::shared_ptr<web::WebView> WEBVIEW() const { return WEBVIEW_.lock(); }

private:
    std::string HTMLSTRING_;
    std::weak_ptr<web::WebView> WEBVIEW_;
};
