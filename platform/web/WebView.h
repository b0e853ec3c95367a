// The web view: a view that loads pages over our URL loading, runs their
// scripts in a fresh script context per page, shows their text and links
// inside its scroll view, and keeps a history to go back through.
//
// Loading: loadRequest() asks the delegate whether to start, tells it the load
// started, fetches the page (GET, sending the process's web user agent),
// parses it, runs its scripts (inline and external, in document order) in the
// page's new script context, and tells the delegate the load finished. A load
// that cannot reach its server, or whose address is not http(s), fails
// instead. Any HTTP status is a page (a server's error page is shown like any
// other). A new load replaces one still under way without further events for
// the old one; a load that the delegate starts inside shouldStartLoad wins
// over the one asked about, which then does not start.
//
// The page's script context is reachable after a load has finished
// (scriptContext()); code that offers native objects to the page binds them
// there, after every finished load, since every page starts with nothing
// bound:
//
//     void didFinishLoad(web::WebView& webView) override {
//         if (auto context = webView.scriptContext()) context->setObject("ROOTVC", bridge);
//     }
//
// Links of the page (a with href, elements with onclick) are buttons titled
// with their text; a tap runs the onclick handler, then follows the link: a
// "javascript:" address runs its script in the page, any other address loads
// (the delegate is asked with NavigationType::LinkClicked). Assigning
// location.href from a script loads too (NavigationType::Other).
//
// Main thread only. The delegate is held weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/ScriptContext.h"

namespace web {

class WebView;
class DomBindings;

// How a load came about.
enum class NavigationType { LinkClicked, BackForward, Other };

// The events of a web view's loads. Every operation is optional: the defaults
// start every load and ignore the events.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Whether to load `request`.
    virtual bool shouldStartLoad(WebView& webView, const net::URLRequest& request, NavigationType type) {
        return true;
    }
    virtual void didStartLoad(WebView& webView) {}
    // The page has loaded and its scripts have run.
    virtual void didFinishLoad(WebView& webView) {}
    virtual void didFailLoad(WebView& webView, const net::Error& error) {}
};

class WebView : public ui::View {
public:
    static std::shared_ptr<WebView> create(const ui::Rect& frame = {});
    explicit WebView(const ui::Rect& frame = {});
    ~WebView() override;

    // The platform's own web agent.
    static std::string systemUserAgent();
    // The agent every web view of the process sends and shows as
    // navigator.userAgent: the text registered in the user defaults under
    // "UserAgent" when there is one, else the system agent. Read when a load
    // starts and when a page's context is made.
    static std::string userAgent();

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<WebViewDelegate>& delegate) { delegate_ = delegate; }

    void loadRequest(const net::URLRequest& request);
    bool isLoading() const { return load_ != nullptr; }

    // The request of the page shown (its URL after redirects); nothing before
    // the first page has loaded.
    const std::optional<net::URLRequest>& request() const { return request_; }
    std::optional<net::URL> url() const;

    // History: the pages shown before this one.
    bool canGoBack() const { return !backList_.empty(); }
    // Load the previous page again (NavigationType::BackForward); nothing when
    // there is none.
    void goBack();

    std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_; }

    // Evaluate `script` in the page shown and answer the text of a string,
    // number or boolean result; "" for any other result and when the script
    // threw (logged). Works before any load too, on the empty page.
    std::string stringByEvaluatingScript(const std::string& script);

    // The script context of the page shown (of the empty page before the first
    // load). A new one is made for every page.
    std::shared_ptr<ScriptContext> scriptContext() const { return context_; }

    // The page's text as shown: one line per block, links included.
    std::string pageText() const;

    void layoutSubviews() override;
    std::string typeName() const override { return "WebView"; }
    std::string renderAttributes() const override;

    struct Load;  // a load under way

private:
    void navigate(net::URLRequest request, NavigationType type);
    void mainResourceLoaded(const std::shared_ptr<Load>& load);
    void mainResourceFailed(const std::shared_ptr<Load>& load, const net::Error& error);
    void showPage(std::shared_ptr<HtmlDocument> document, std::optional<net::URL> url);
    void runScripts(const std::shared_ptr<Load>& load);
    void scriptLoaded(const std::shared_ptr<Load>& load, std::optional<std::string> text);
    void finishLoad(const std::shared_ptr<Load>& load);
    // The page asks to go to `href`, or a link with it was tapped.
    void follow(const std::string& href, NavigationType type);
    // Tap `element` when it is still one of the shown page's nodes.
    void tapElement(HtmlDocument::Node* element, unsigned generation);
    void rebuildContent();
    std::shared_ptr<WebView> self();

    // What the page's bindings and buttons reach the web view through; it goes
    // with the web view, so that they cannot reach one that has gone.
    struct Anchor {
        WebView* view;
    };
    std::shared_ptr<Anchor> anchor_;

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<Load> load_;
    std::optional<net::URLRequest> request_;
    std::vector<net::URLRequest> backList_;
    std::shared_ptr<HtmlDocument> document_;
    std::shared_ptr<ScriptContext> context_;
    std::shared_ptr<DomBindings> dom_;
    unsigned generation_ = 0;  // counts the pages shown
    bool contentDirty_ = true;
    double laidOutWidth_ = -1;
};

}  // namespace web
