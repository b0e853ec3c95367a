// The floating helper's pages: one of four account pages of the player (user
// centre, gifts, customer service, forum) in a web view, its address followed
// by the signed query of the SDK web pages. After every finished load of a
// page of the SDK's own web hosts (the account web host and the SDK server's
// host, each by scheme, host and port) the page gets the script object
// "UserHtmlVC" with two operations: showAlert(text) shows the shared notice,
// reLoadLogin() closes the page and, once it has closed, runs the SDK's
// logout-and-log-in-again (set by the SDK's set-up routine; before it has
// run, the logout and a login panel without callbacks). Pages of other
// hosts get no object. The title shown is the page's own document title.
//
// The script object is a second, view-less UserHtmlVC that refers to its page
// screen weakly: a reLoadLogin that comes after the screen has gone does
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/WebView.h"
#include "sdk/view/KVBASEVC.h"

// The pages (values of `style`).
enum KVUserPage : int {
    KVUserPageCentre = 0,
    KVUserPageGift = 1,
    KVUserPageService = 2,
    KVUserPageForum = 3,
};

class UserHtmlVC : public KVBASEVC, public web::WebViewDelegate {
public:
    // The scene's identifier in the storyboard "UserShow".
    static constexpr const char* kSceneIdentifier = "UserHtmlVC";
    // The global name of the script object in the page.
    static constexpr const char* kScriptName = "UserHtmlVC";

    // Registers the scene "UserHtmlVC" of the storyboard "UserShow" for the
    // bundle at `bundlePath`.
    static void registerScene(const std::string& bundlePath);
    // What reLoadLogin runs once the page has closed (the facade's logout and
    // a new login panel for the latest login call's callbacks); handed over by
    // the SDK's set-up routine, which the facade's first use runs. Before
    // that, reLoadLogin logs out (logOutOfSDK) and opens a login panel that
    // has no callbacks to call.
    static void setReLoadLoginHandler(std::function<void()> handler);

    static std::shared_ptr<UserHtmlVC> create();

    // The address of the page of `style` before the signed query; nothing for
    // a style outside 0 to 3.
    static std::optional<std::string> pageAddress(int style);

    // ---- the script object's operations ---------------------------------------
    // Shows the text as the shared notice.
    void showAlert(const std::optional<std::string>& text);
    // Closes the page screen (vc); once it has closed, the logout runs.
    void reLoadLogin();

    void viewDidLoad() override;
    // The text with every "qxsdk" replaced by the bundle identifier without
    // its dots, as the transport does.
    std::string relaceurlString(const std::string& text) const;
    // Registers the page's agent followed by "dalvixMobileSDK 1.0.161124" as
    // the default web agent.
    void setUseragent();
    // Loads the address with the spinner running.
    void loadurl(const std::string& address);

    bool shouldStartLoad(web::WebView& webView, const net::URLRequest& request, web::NavigationType type) override;
    void didStartLoad(web::WebView& webView) override;
    void didFinishLoad(web::WebView& webView) override;
    void didFailLoad(web::WebView& webView, const net::Error& error) override;

    // Back one page while the web view can go back; at the first page the
    // whole navigation controller closes and the floating helper comes back.
    void popAction() override;

    // ---- fields ---------------------------------------------------------------
    int style() const { return style_; }
    void setStyle(int style) { style_ = style; }
    std::shared_ptr<web::WebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<web::WebView>& view) { webView_ = view; }
    const std::optional<std::string>& oldUserAgent() const { return oldUserAgent_; }
    const std::optional<std::string>& nowUserAgent() const { return nowUserAgent_; }
    std::shared_ptr<UserHtmlVC> vc() const { return vc_.lock(); }
    void setVc(const std::shared_ptr<UserHtmlVC>& page) { vc_ = page; }

private:
    void bindScriptObject(web::WebView& page);

    int style_ = KVUserPageCentre;
    std::weak_ptr<web::WebView> webView_;
    std::optional<std::string> oldUserAgent_;
    std::optional<std::string> nowUserAgent_;
    std::weak_ptr<UserHtmlVC> vc_;
};
