/*
 * Loads a page over HTTP, runs its scripts and lays its text out as labels and buttons. navigate()
 * starts a Load, whose connection reports back until mainResourceLoaded() shows the page;
 * runScripts() then works through the scripts, pausing for each external one, and finishLoad()
 * tells the delegate. load_ names the current load and generation_ the page shown: callbacks
 * compare themselves with these, so late ones from a replaced load or page fall away. Delegates
 * and scripts can re-enter the view, which is why methods hold a reference to it and test load_
 * again after calling out.
 */
#include "platform/web/WebView.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/web/DomBindings.h"
#include "platform/web/JsString.h"

namespace web {

namespace {

const ui::Font kPageFont = ui::Font::systemFont(16);
constexpr double kMargin = 8;
constexpr double kLineSpacing = 4;

bool isWebScheme(const net::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; }

std::string withoutFragment(const net::URL& url) {
    const std::string& text = url.absoluteString();
    return text.substr(0, text.find('#'));
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool isSuccess(const std::optional<net::URLResponse>& response) {
    return response && response->statusCode() >= 200 && response->statusCode() < 300;
}

}  // namespace

// A load under way: first the page itself, then its external scripts one by
// one. Only the web view's current load reports; a replaced one is dropped
// with its connection.
struct WebView::Load : net::URLConnectionDelegate, std::enable_shared_from_this<WebView::Load> {
    // Weak, since the view owns the load through load_; a shared pointer here would keep both
    // alive in a cycle.
    std::weak_ptr<WebView> view;
    net::URLRequest request;
    NavigationType type;
    std::unique_ptr<net::URLConnection> connection;
    std::optional<net::URLResponse> response;
    std::string body;
    bool pageLoaded = false;  // then fetching scripts
    std::size_t nextScript = 0;
    std::string scriptURL;

    Load(std::weak_ptr<WebView> v, net::URLRequest r, NavigationType t)
        : view(std::move(v)), request(std::move(r)), type(t) {}

    // Null once the view has gone or has moved on to another load; each report that ends a
    // transfer passes through here first, so a replaced load changes nothing in the view.
    std::shared_ptr<WebView> owner() {
        auto v = view.lock();
        return v && v->load_.get() == this ? v : nullptr;
    }
    void didReceiveResponse(net::URLConnection&, const net::URLResponse& r) override { response = r; }
    void didReceiveData(net::URLConnection&, const std::string& data) override { body += data; }
    void didFinishLoading(net::URLConnection&) override {
        auto v = owner();
        if (!v) return;
        // The view may drop load_ during the call below, so this reference keeps the load alive
        // until it returns.
        auto self = shared_from_this();
        if (!pageLoaded) {
            // The status is not looked at for the page itself, so a 404 answer with a body is
            // shown like any other page; scripts need a 2xx.
            v->mainResourceLoaded(self);
        } else if (isSuccess(response)) {
            v->scriptLoaded(self, std::move(body));
        } else {
            foundation::systemLog("script not loaded: " + scriptURL + " (status " +
                                  std::to_string(response ? response->statusCode() : 0) + ")");
            v->scriptLoaded(self, std::nullopt);
        }
    }
    void didFailWithError(net::URLConnection&, const net::Error& error) override {
        auto v = owner();
        if (!v) return;
        auto self = shared_from_this();
        if (!pageLoaded) {
            v->mainResourceFailed(self, error);
        } else {
            foundation::systemLog("script not loaded: " + scriptURL + " (" + error.localizedDescription() + ")");
            v->scriptLoaded(self, std::nullopt);
        }
    }
};

std::shared_ptr<WebView> WebView::create(const ui::Rect& frame) { return std::make_shared<WebView>(frame); }

// Closures that outlive a call hold a weak pointer to the anchor in place of the view: showPage()
// runs in this constructor, where shared_from_this() cannot be used yet.
WebView::WebView(const ui::Rect& frame) : ui::View(frame), anchor_(std::make_shared<Anchor>(Anchor{this})) {
    scrollView_ = ui::ScrollView::create(ui::Rect(0, 0, frame.width(), frame.height()));
    addSubview(scrollView_);
    showPage(HtmlDocument::parse(""), std::nullopt);  // the empty page
}

WebView::~WebView() {
    // Goes first, so that a callback arriving while the page is detached finds no view.
    anchor_.reset();
    if (dom_) dom_->detach();
}

std::string WebView::systemUserAgent() {
    return "Mozilla/5.0 (Linux; qxportal) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148";
}

std::string WebView::userAgent() {
    auto registered = foundation::UserDefaults::standard().string("UserAgent");
    return registered ? *registered : systemUserAgent();
}

std::shared_ptr<WebView> WebView::self() { return std::static_pointer_cast<WebView>(shared_from_this()); }

std::optional<net::URL> WebView::url() const {
    if (!request_) return std::nullopt;
    return request_->url();
}

void WebView::loadRequest(const net::URLRequest& request) { navigate(request, NavigationType::Other); }

// The entry stays on the list until its page arrives, so a refused or failed step back loses no
// history.
void WebView::goBack() {
    if (!canGoBack()) return;
    navigate(backList_.back(), NavigationType::BackForward);
}

void WebView::navigate(net::URLRequest request, NavigationType type) {
    auto keep = self();
    auto current = load_;
    if (auto d = delegate(); d && !d->shouldStartLoad(*this, request, type)) return;
    // The delegate started another load while it decided on this one: that
    // load is the newer and goes on; this one does not start.
    if (load_ != current) return;
    if (!request.headerField("User-Agent")) request.setHeaderField("User-Agent", userAgent());
    auto load = std::make_shared<Load>(self(), request, type);
    load_ = load;  // a load still under way ends here, silently
    if (auto d = delegate()) d->didStartLoad(*this);
    if (load_ != load) return;  // the delegate started another load
    // Reported from the run loop, so the delegate does not hear of the failure before navigate()
    // has returned. The weak pointer and owner() drop the report if another load has begun by
    // then.
    if (!isWebScheme(request.url())) {
        std::weak_ptr<Load> weak = load;
        foundation::RunLoop::main().post([weak] {
            auto l = weak.lock();
            if (!l) return;
            if (auto v = l->owner()) {
                v->mainResourceFailed(l, net::Error::urlError(net::URLErrorUnsupportedURL,
                                                              l->request.url().absoluteString()));
            }
        });
        return;
    }
    load->connection = std::make_unique<net::URLConnection>(request, load);
}

void WebView::mainResourceLoaded(const std::shared_ptr<Load>& load) {
    // History changes only when a page has arrived. With A shown, loading B makes the list A;
    // going back then loads A, takes it off and does not add B, so there is no way forward. The
    // first page adds nothing, as request_ is still empty.
    if (request_) {
        if (load->type == NavigationType::BackForward) {
            if (!backList_.empty()) backList_.pop_back();
        } else {
            backList_.push_back(*request_);
        }
    }
    net::URLRequest shown = load->request;
    // The response's address can differ from the one asked for, after a redirect; url() and
    // relative links go by it.
    if (load->response) shown.setURL(load->response->url());
    request_ = shown;
    load->pageLoaded = true;
    std::string html = std::move(load->body);
    load->body.clear();
    showPage(HtmlDocument::parse(html), shown.url());
    runScripts(load);
}

void WebView::mainResourceFailed(const std::shared_ptr<Load>& load, const net::Error& error) {
    auto keep = self();
    if (load_ != load) return;
    // Cleared before the delegate is told, so a load it starts from the callback is not wiped. The
    // page shown before stays.
    load_.reset();
    if (auto d = delegate()) d->didFailLoad(*this, error);
}

// Replaces document, script context and bindings together, so nothing a script defined carries
// over to the next page. The old bindings are detached while their document is still held, and
// raising generation_ disowns the old page's closures and buttons.
void WebView::showPage(std::shared_ptr<HtmlDocument> document, std::optional<net::URL> url) {
    if (dom_) dom_->detach();
    ++generation_;
    const unsigned generation = generation_;
    std::weak_ptr<Anchor> anchor = anchor_;
    DomBindings::Callbacks callbacks;
    callbacks.navigate = [anchor, generation](const std::string& href) {
        auto a = anchor.lock();
        if (a && a->view->generation_ == generation) a->view->follow(href, NavigationType::Other);
    };
    callbacks.click = [anchor, generation](HtmlDocument::Node& element) {
        if (auto a = anchor.lock()) a->view->tapElement(&element, generation);
    };
    callbacks.contentChanged = [anchor, generation] {
        auto a = anchor.lock();
        if (!a || a->view->generation_ != generation) return;
        a->view->contentDirty_ = true;
        a->view->setNeedsLayout();
    };
    document_ = std::move(document);
    context_ = ScriptContext::create();
    dom_ = DomBindings::install(*context_, document_, std::move(url), userAgent(), std::move(callbacks));
    contentDirty_ = true;
    setNeedsLayout();
}

// Resumable: nextScript lives in the load and is raised before a script runs. For an inline, an
// external and an inline script, the first call runs script 0, requests script 1 with nextScript
// at 2 and returns; scriptLoaded() runs it and calls back here for script 2. Page order is kept.
void WebView::runScripts(const std::shared_ptr<Load>& load) {
    auto keep = self();
    auto document = document_;
    auto context = context_;
    const std::string pageURL = request_ ? request_->url().absoluteString() : "about:blank";
    const auto& scripts = document->scripts();
    // Tested on each round, because a script can reach native code that starts another load.
    while (load_ == load && load->nextScript < scripts.size()) {
        const auto& script = scripts[load->nextScript++];
        if (!script.src) {
            context->evaluate(script.text, pageURL, script.line);
            continue;
        }
        auto scriptURL = DomBindings::resolveLink(url(), *script.src);
        if (!scriptURL || !isWebScheme(*scriptURL)) {
            foundation::systemLog("script not loaded: " + *script.src + " (not a web address)");
            continue;
        }
        net::URLRequest request(*scriptURL);
        request.setHeaderField("User-Agent", userAgent());
        // The load is reused for each script; a response left over from the page would let a
        // script that got none pass as a success.
        load->response.reset();
        load->body.clear();
        load->scriptURL = scriptURL->absoluteString();
        load->connection = std::make_unique<net::URLConnection>(request, load);
        return;  // goes on in scriptLoaded
    }
    if (load_ == load) finishLoad(load);
}

void WebView::scriptLoaded(const std::shared_ptr<Load>& load, std::optional<std::string> text) {
    auto keep = self();
    if (text) context_->evaluate(*text, load->scriptURL);
    runScripts(load);
}

void WebView::finishLoad(const std::shared_ptr<Load>& load) {
    load_.reset();
    if (auto d = delegate()) d->didFinishLoad(*this);
}

// Runs a javascript: link at once in the current page, but posts a new address to the run loop, so
// the page is not replaced while the script that asked is still running.
void WebView::follow(const std::string& href, NavigationType type) {
    auto keep = self();
    std::string target = trim(href);
    const std::string pageURL = request_ ? request_->url().absoluteString() : "about:blank";
    if (startsWithIgnoringCase(target, "javascript:")) {
        // The eleven characters of the prefix come off and the rest is percent-decoded, so
        // go(%22a%22) runs as go("a"); code that does not decode runs as written.
        std::string code = target.substr(11);
        auto decoded = foundation::TextEncoding::percentDecodeBytes(code);
        auto context = context_;
        context->evaluate(decoded.value_or(code), pageURL);
        return;
    }
    auto current = url();
    auto resolved = DomBindings::resolveLink(current, target);
    if (!resolved) {
        foundation::systemLog("cannot follow link: " + href);
        return;
    }
    // The same page with another fragment: nothing to load.
    if (current && resolved->fragment() && withoutFragment(*resolved) == withoutFragment(*current)) return;
    std::weak_ptr<Anchor> anchor = anchor_;
    const unsigned generation = generation_;
    foundation::RunLoop::main().post([anchor, generation, url = *resolved, type] {
        auto a = anchor.lock();
        if (a && a->view->generation_ == generation) a->view->navigate(net::URLRequest(url), type);
    });
}

void WebView::tapElement(HtmlDocument::Node* element, unsigned generation) {
    // A button shown before the page's scripts replaced the text around its
    // element outlives the element.
    if (generation != generation_ || !document_ || !document_->contains(element)) return;
    auto keep = self();
    auto context = context_;
    auto dom = dom_;
    // A link is followed even when its handler takes it out of the page (and
    // so frees it), as browsers do.
    const std::optional<std::string> href = element->tag == "a" ? element->attribute("href") : std::nullopt;
    if (JSObjectRef handler = dom->onclickHandler(*element)) {
        JSValueRef result = context->callFunction(handler, dom->wrap(*element));
        JSContextRef ctx = context->jsContext();
        // Only a boolean false cancels the link; undefined, 0 or an absent result lets it go on.
        if (result && JSValueIsBoolean(ctx, result) && !JSValueToBoolean(ctx, result)) return;
        // From here `element` may be freed, so only the copied href is used.
        if (generation != generation_) return;
    }
    if (href) follow(*href, NavigationType::LinkClicked);
}

std::string WebView::stringByEvaluatingScript(const std::string& script) {
    auto keep = self();
    auto context = context_;
    const std::string pageURL = request_ ? request_->url().absoluteString() : "about:blank";
    JSValueRef value = context->evaluateValue(script, pageURL);
    JSContextRef ctx = context->jsContext();
    // Objects, undefined and null give an empty text, as does a missing value: 1 + 1 answers 2,
    // while an array answers nothing.
    if (!value || !(JSValueIsString(ctx, value) || JSValueIsNumber(ctx, value) || JSValueIsBoolean(ctx, value))) {
        return "";
    }
    std::string text;
    JsString::valueToUtf8(ctx, value, text, nullptr);
    return text;
}

std::string WebView::pageText() const { return document_ ? document_->visibleText() : std::string(); }

void WebView::layoutSubviews() {
    scrollView_->setFrame(ui::Rect(0, 0, bounds().width(), bounds().height()));
    // Height does not affect where rows break, so a change of height alone only resizes the scroll
    // view.
    if (contentDirty_ || bounds().width() != laidOutWidth_) rebuildContent();
}

// The page as rows of labels (text) and buttons (links), top to bottom; a
// run that does not fit on its row starts the next one.
void WebView::rebuildContent() {
    contentDirty_ = false;
    laidOutWidth_ = bounds().width();
    auto old = scrollView_->subviews();
    for (auto& view : old) view->removeFromSuperview();
    if (!document_) return;
    std::weak_ptr<Anchor> anchor = anchor_;
    const unsigned generation = generation_;
    const double lineHeight = kPageFont.lineHeight();
    const double blank = kPageFont.pointSize / 2;
    const double right = bounds().width() - kMargin;
    double y = kMargin;
    for (const auto& line : document_->visibleLines()) {
        double x = kMargin;
        for (const auto& run : line) {
            ui::Size size = ui::measureText(run.text, kPageFont);
            // At width 320 the right edge is 312: after a run 200 wide, x is 8 + 200 + 8 = 216,
            // and a run 100 wide would end at 316, so it wraps. Testing x against kMargin lets a
            // run wider than the row stay where it is at the start of one; without that, an empty
            // row would come first.
            if (x > kMargin && x + size.width > right) {  // wrap onto a new row
                x = kMargin;
                y += lineHeight + kLineSpacing;
            }
            ui::Rect frame(x, y, size.width, lineHeight);
            if (run.element) {
                auto button = ui::Button::create(frame);
                button->setTitle(run.text);
                button->titleLabel().setFont(kPageFont);
                // Kept as a bare pointer that may outlive its node; tapElement() checks it against
                // the document before using it.
                HtmlDocument::Node* element = run.element;
                button->addTarget(ui::ControlEventTouchUpInside, [anchor, element, generation](ui::Control&) {
                    if (auto a = anchor.lock()) a->view->tapElement(element, generation);
                });
                scrollView_->addSubview(button);
            } else {
                auto label = ui::Label::create(frame);
                label->setText(run.text);
                label->setFont(kPageFont);
                scrollView_->addSubview(label);
            }
            x += size.width + blank;
        }
        y += lineHeight + kLineSpacing;
    }
    scrollView_->setContentSize(ui::Size{bounds().width(), y + kMargin});
}

std::string WebView::renderAttributes() const {
    std::string out;
    if (request_) out += " " + ui::quoteForRendering(request_->url().absoluteString());
    if (load_) out += " loading";
    return out;
}

}  // namespace web
