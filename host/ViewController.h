// The portal page: a web view showing the web game portal. It builds the
// portal address from the channel, the platform app id, the game id 41 and
// the advertising identifier, loads it under a spinner, and after each
// finished load of a page of the portal's own origin (scheme, host and port)
// offers itself to the page's script as the global ROOTVC, with two
// operations:
//
//   ROOTVC.webLogin()        opens the SDK login panel; on success the page's
//                            login(name) is called with the player's name
//                            (once per login, however often the page asked)
//   ROOTVC.checkApp("12,34") answers, per game id, "1" when the game's app
//                            can be opened, else "0", joined by ","
//
// It is the initial screen of the storyboard "Main" (registerMainStoryboard).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/web/ScriptContext.h"
#include "platform/web/ScriptObject.h"
#include "platform/web/WebView.h"

class KVAlterLoginVC;

class ViewController : public ui::ViewController, public web::WebViewDelegate {
public:
    // The spinner's tag.
    static constexpr int kSpinnerTag = 102;
    // The game id of the portal address.
    static constexpr const char* kGameID = "41";

    static std::shared_ptr<ViewController> create();

    // The storyboard's web view (the controller is its delegate).
    std::shared_ptr<web::WebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<web::WebView>& webView) { webView_ = webView; }
    // The script context of the portal page shown; empty for another origin's page.
    std::shared_ptr<web::ScriptContext> jscontext() const { return jscontext_; }

    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;

    // The channel: the whole text of the bundle file "KAVChannel" when it can
    // be read and is not empty, else "default".
    static std::string getAgent();
    // The advertising identifier.
    static std::string getUUID();
    // The portal address for a channel and an advertising identifier.
    static std::string portalAddress(const std::string& channel, const std::string& uuid);
    // Adds the spinner and loads `address` in the web view.
    void loadurl(const std::string& address);

    // web view events
    bool shouldStartLoad(web::WebView& webView, const net::URLRequest& request, web::NavigationType type) override;
    void didStartLoad(web::WebView& webView) override;
    void didFinishLoad(web::WebView& webView) override;
    void didFailLoad(web::WebView& webView, const net::Error& error) override;

    // ---- the bridge -----------------------------------------------------------
    // Opens the SDK login panel (on the main thread). While the panel it
    // opened or joined is still open, a further call changes nothing.
    void webLogin();
    // "1" or "0" per comma-separated game id, joined by ","; "" for no ids.
    std::string checkApp(const std::optional<std::string>& ids);
    // Evaluates `script` in the portal page shown; nothing without one.
    void ocSendWeb(const std::string& script);

    // The login panel's success: the page's login function gets the name, as
    // exactly that text. Login time and sign stay here.
    // A missing name reaches the page as the empty text.
    void webLoginSuccessHandler(const std::optional<std::string>& loginTime,
                                const std::optional<std::string>& userName,
                                const std::optional<std::string>& sign);
    // The panel shows a failure itself and stays open: nothing to do.
    void webLoginFailureHandler(long code, const std::optional<std::string>& message);

private:
    std::shared_ptr<ViewController> self();
    std::shared_ptr<web::ScriptObject> bridge();
    void stopSpinner();

    std::weak_ptr<web::WebView> webView_;
    std::shared_ptr<web::ScriptContext> jscontext_;
    std::shared_ptr<web::ScriptObject> bridge_;
    // The login panel that holds the bridge's handlers, while it is open.
    std::weak_ptr<KVAlterLoginVC> loginPanel_;
};

// Registers the storyboard "Main" of the main bundle: its initial scene is
// the portal page, whose view is a web view filling the screen.
void registerMainStoryboard();
