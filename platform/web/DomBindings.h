// The page's script face of its document: the small DOM the page's scripts
// see. Installed into a fresh script context for each loaded page:
//
//   window                 the global object
//   document.title         read and written
//   document.getElementById(id) -> element or null
//   element.id, .tagName, .textContent / .innerText (read and written), .href
//                          (a link's resolved address), .getAttribute(name), .click()
//   location.href          read; assigning it navigates like a link
//   location.host, .hostname, .pathname, .search, .protocol, location.toString()
//   navigator.userAgent
//
// The bindings live as long as their script context. The web view tells them
// what happens outside (navigation, taps, changed content) through callbacks;
// detach() cuts them when the page is no longer shown, so that a context held
// after its page has gone cannot drive the web view.
#pragma once

#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/URL.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/ScriptContext.h"

namespace web {

class DomBindings {
public:
    struct Callbacks {
        // The page asked to go to `href` (as written, not yet resolved).
        std::function<void(const std::string& href)> navigate;
        // The page clicked an element (element.click()).
        std::function<void(HtmlDocument::Node& element)> click;
        // The shown content changed (an element's text).
        std::function<void()> contentChanged;
    };

    // Install window, document, location and navigator into `context` for the
    // page at `url` (absent for the empty page, "about:blank"). The context
    // keeps the bindings.
    static std::shared_ptr<DomBindings> install(ScriptContext& context, std::shared_ptr<HtmlDocument> document,
                                                std::optional<net::URL> url, std::string userAgent,
                                                Callbacks callbacks);

    DomBindings(ScriptContext& context, std::shared_ptr<HtmlDocument> document, std::optional<net::URL> url,
                std::string userAgent, Callbacks callbacks);
    ~DomBindings();
    DomBindings(const DomBindings&) = delete;
    DomBindings& operator=(const DomBindings&) = delete;

    void detach() { callbacks_ = Callbacks{}; }

    // The address a link written as `href` on the page at `base` leads to, as
    // a browser resolves it ("#x" keeps the page's address with that
    // fragment, "" is the page itself); nothing when it is not an address.
    static std::optional<net::URL> resolveLink(const std::optional<net::URL>& base, const std::string& href);

    HtmlDocument& document() { return *document_; }
    const std::optional<net::URL>& url() const { return url_; }
    const std::string& userAgent() const { return userAgent_; }
    std::string href() const;
    // The element's script object (the same one each time).
    JSObjectRef wrap(HtmlDocument::Node& element);
    // The element's onclick handler as a function, or null when it has none
    // or it does not compile (logged).
    JSObjectRef onclickHandler(HtmlDocument::Node& element);

    // ---- used by the script classes ----------------------------------------
    ScriptContext& context() { return context_; }
    void navigate(const std::string& href);
    void click(HtmlDocument::Node& element);
    void contentChanged();
    struct ElementHandle;  // an element's script object and its handler
    // An element is about to be freed: its script object lets go of it.
    void forget(const HtmlDocument::Node& element);

private:
    ScriptContext& context_;  // owns this object
    std::shared_ptr<HtmlDocument> document_;
    std::optional<net::URL> url_;
    std::string userAgent_;
    Callbacks callbacks_;
    std::map<HtmlDocument::Node*, std::unique_ptr<ElementHandle>> elements_;
    // The handles of elements taken out of the tree, whose script objects
    // the page may still hold.
    std::vector<std::unique_ptr<ElementHandle>> detached_;
};

}  // namespace web
