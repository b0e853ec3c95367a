/*
 * Exposes an HtmlDocument to page script as the globals document, location and navigator, with
 * element objects made on demand. Each script object carries a raw pointer, either to the
 * DomBindings or to an ElementHandle, and the native callbacks check the object's class before
 * using it. Script actions such as a click, a text change or an assignment to location.href go out
 * through the owner's callbacks. When the document reports a node as removed, its handle is
 * emptied but kept, so script objects that outlive the node still point to valid memory.
 */
#include "platform/web/DomBindings.h"

#include <algorithm>
#include <cctype>

#include "platform/web/JsString.h"

namespace web {

using Node = HtmlDocument::Node;

// The private data behind one element's script object. It is allocated on its own, so its address
// stays the same when ownership moves from `elements_` to `detached_`.
struct DomBindings::ElementHandle {
    DomBindings* bindings;
    // Null once the element has left the document; handleOf then treats the script object as
    // having no element.
    Node* node;
    JSObjectRef wrapper = nullptr;
    JSObjectRef onclick = nullptr;
    // Records that compilation was tried, not that it worked: after a failure this is true while
    // `onclick` stays null.
    bool onclickCompiled = false;
};

namespace {

JSValueRef makeString(JSContextRef ctx, const std::string& text) {
    JsString value(text);
    return JSValueMakeString(ctx, value.get());
}

// The text of the first argument ("undefined" when none was passed, as the
// script's own conversion gives).
bool argumentText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::string& out,
                  JSValueRef* exception) {
    if (argc == 0) {
        out = "undefined";
        return true;
    }
    // On false the callers return at once and leave `exception` as the conversion set it.
    return JsString::valueToUtf8(ctx, argv[0], out, exception);
}

// ---- document ---------------------------------------------------------------

JSClassRef documentClass();
JSClassRef locationClass();
JSClassRef navigatorClass();
JSClassRef elementClass();

// Script can call a native method with any `this`, for example through call() on a plain object.
// The class test has to come before the cast, because the private pointer has no type of its own.
template <typename T>
T* privateOf(JSContextRef ctx, JSValueRef value, JSClassRef cls) {
    if (!value || !JSValueIsObjectOfClass(ctx, value, cls)) return nullptr;
    return static_cast<T*>(JSObjectGetPrivate(JSValueToObject(ctx, value, nullptr)));
}

JSValueRef documentTitle(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    auto* dom = privateOf<DomBindings>(ctx, object, documentClass());
    if (!dom) return JSValueMakeUndefined(ctx);
    return makeString(ctx, dom->document().title());
}

// The return value tells JavaScriptCore whether the set was handled; false lets it carry on with
// its default handling.
bool setDocumentTitle(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef* exception) {
    auto* dom = privateOf<DomBindings>(ctx, object, documentClass());
    if (!dom) return false;
    std::string text;
    // A failed conversion counts as handled, so the script sees the exception and the title is
    // left alone.
    if (!JsString::valueToUtf8(ctx, value, text, exception)) return true;
    dom->document().setTitle(text);
    return true;
}

JSValueRef documentLocation(JSContextRef ctx, JSObjectRef, JSStringRef, JSValueRef*) {
    JsString name("location");
    // Reads the global that install defined, so document.location and location are the same object
    // in script.
    return JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name.get(), nullptr);
}

JSValueRef getElementById(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, std::size_t argc,
                          const JSValueRef argv[], JSValueRef* exception) {
    auto* dom = privateOf<DomBindings>(ctx, thisObject, documentClass());
    if (!dom) {
        JsString message("getElementById called on an object that is not the document");
        JSValueRef args[] = {JSValueMakeString(ctx, message.get())};
        *exception = JSObjectMakeError(ctx, 1, args, nullptr);
        // A null result together with a filled `exception` is how a native function throws in
        // JavaScriptCore.
        return nullptr;
    }
    std::string id;
    if (!argumentText(ctx, argc, argv, id, exception)) return nullptr;
    Node* element = dom->document().elementById(id);
    // An unknown id gives script null, not undefined, so the usual comparison with null works.
    if (!element) return JSValueMakeNull(ctx);
    return dom->wrap(*element);
}

JSClassRef documentClass() {
    // Created once, on first use, and then shared by every context. It must stay a single class,
    // since privateOf recognizes objects by comparing against it.
    static JSClassRef cls = [] {
        static JSStaticValue values[] = {
            {"title", documentTitle, setDocumentTitle, kJSPropertyAttributeDontDelete},
            {"location", documentLocation, nullptr, kJSPropertyAttributeDontDelete | kJSPropertyAttributeReadOnly},
            {nullptr, nullptr, nullptr, 0}};
        static JSStaticFunction functions[] = {
            {"getElementById", getElementById, kJSPropertyAttributeDontDelete}, {nullptr, nullptr, 0}};
        // Starting from the empty definition leaves every callback that is not set here null.
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "HTMLDocument";
        def.staticValues = values;
        def.staticFunctions = functions;
        return JSClassCreate(&def);
    }();
    return cls;
}

// ---- location ---------------------------------------------------------------

enum class LocationPart { Href, Host, Hostname, Pathname, Search, Protocol };

// Without a URL the parts match about:blank: protocol "about:", pathname "blank" and the rest
// empty.
std::string locationPart(const DomBindings& dom, LocationPart part) {
    const auto& url = dom.url();
    if (part == LocationPart::Href) return dom.href();
    if (!url) return part == LocationPart::Protocol ? "about:" : (part == LocationPart::Pathname ? "blank" : "");
    switch (part) {
        case LocationPart::Host: {
            std::string host = url->host().value_or("");
            // The port appears only when the URL has one: host "example" with port 8080 gives
            // "example:8080", while hostname stays "example".
            if (url->port()) host += ":" + std::to_string(*url->port());
            return host;
        }
        case LocationPart::Hostname: return url->host().value_or("");
        case LocationPart::Pathname: return url->path();
        // Query "a=1" gives "?a=1". A missing query and an empty one both give an empty string,
        // with no lone question mark.
        case LocationPart::Search: return url->query() && !url->query()->empty() ? "?" + *url->query() : "";
        case LocationPart::Protocol: return url->scheme() + ":";
        // Already answered at the top; the case is listed so that the switch names every
        // enumerator.
        case LocationPart::Href: break;
    }
    return {};
}

// The class table takes plain function pointers that cannot carry data, so the part is a template
// argument and each property gets its own function.
template <LocationPart Part>
JSValueRef locationGetter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    auto* dom = privateOf<DomBindings>(ctx, object, locationClass());
    if (!dom) return JSValueMakeUndefined(ctx);
    return makeString(ctx, locationPart(*dom, Part));
}

bool setLocationHref(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef* exception) {
    auto* dom = privateOf<DomBindings>(ctx, object, locationClass());
    if (!dom) return false;
    std::string href;
    if (!JsString::valueToUtf8(ctx, value, href, exception)) return true;
    // The text is passed on unresolved, and `url_` does not change here: location.href reads the
    // old address until new bindings are installed.
    dom->navigate(href);
    return true;
}

// Lets script use location where a string is expected. Called on another kind of object it gives
// an empty string instead of throwing.
JSValueRef locationToString(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, std::size_t, const JSValueRef[],
                            JSValueRef*) {
    auto* dom = privateOf<DomBindings>(ctx, thisObject, locationClass());
    return dom ? makeString(ctx, dom->href()) : makeString(ctx, "");
}

JSClassRef locationClass() {
    static JSClassRef cls = [] {
        constexpr unsigned kReadOnly = kJSPropertyAttributeDontDelete | kJSPropertyAttributeReadOnly;
        static JSStaticValue values[] = {
            {"href", locationGetter<LocationPart::Href>, setLocationHref, kJSPropertyAttributeDontDelete},
            {"host", locationGetter<LocationPart::Host>, nullptr, kReadOnly},
            {"hostname", locationGetter<LocationPart::Hostname>, nullptr, kReadOnly},
            {"pathname", locationGetter<LocationPart::Pathname>, nullptr, kReadOnly},
            {"search", locationGetter<LocationPart::Search>, nullptr, kReadOnly},
            {"protocol", locationGetter<LocationPart::Protocol>, nullptr, kReadOnly},
            {nullptr, nullptr, nullptr, 0}};
        static JSStaticFunction functions[] = {{"toString", locationToString, kJSPropertyAttributeDontDelete},
                                               {nullptr, nullptr, 0}};
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "Location";
        def.staticValues = values;
        def.staticFunctions = functions;
        return JSClassCreate(&def);
    }();
    return cls;
}

// ---- navigator --------------------------------------------------------------

JSValueRef navigatorUserAgent(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    auto* dom = privateOf<DomBindings>(ctx, object, navigatorClass());
    if (!dom) return JSValueMakeUndefined(ctx);
    return makeString(ctx, dom->userAgent());
}

JSClassRef navigatorClass() {
    static JSClassRef cls = [] {
        static JSStaticValue values[] = {
            {"userAgent", navigatorUserAgent, nullptr, kJSPropertyAttributeDontDelete | kJSPropertyAttributeReadOnly},
            {nullptr, nullptr, nullptr, 0}};
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "Navigator";
        def.staticValues = values;
        return JSClassCreate(&def);
    }();
    return cls;
}

}  // namespace

// ---- elements -----------------------------------------------------------------

namespace {

using Handle = DomBindings::ElementHandle;

// The handle of an element that is still in its document (null for one taken
// out of the tree, whose script object the page may still hold).
Handle* handleOf(JSContextRef ctx, JSValueRef value) {
    // An object whose element was removed still passes the class test, so the node has to be
    // checked as well. Callers need only test for null.
    Handle* handle = privateOf<Handle>(ctx, value, elementClass());
    return handle && handle->node ? handle : nullptr;
}

JSValueRef elementId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Handle* h = handleOf(ctx, object);
    if (!h) return JSValueMakeUndefined(ctx);
    // A missing id reads as an empty string, whereas getAttribute("id") gives null for the same
    // element.
    return makeString(ctx, h->node->attribute("id").value_or(""));
}

JSValueRef elementTagName(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Handle* h = handleOf(ctx, object);
    if (!h) return JSValueMakeUndefined(ctx);
    // Works on a copy, so the node keeps its tag as stored while script sees "div" as "DIV".
    std::string name = h->node->tag;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return makeString(ctx, name);
}

// The text below an element, measured before it is joined: longer than the
// bridge passes, it is a RangeError, as a string passed the other way is.
JSValueRef elementText(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef* exception) {
    Handle* h = handleOf(ctx, object);
    if (!h) return JSValueMakeUndefined(ctx);
    std::size_t units = 0;
    // An explicit stack keeps deeply nested markup from using up the call stack. The visiting
    // order does not matter, because only a sum is taken.
    std::vector<const Node*> stack{h->node};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (!node->isElement()) units += JsString::utf16Length(node->text);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    // Text of exactly MaxBridgeUnits still passes. The count is in UTF-16 units, the measure of a
    // script string's length, and not in bytes.
    if (units > JsString::MaxBridgeUnits) {
        *exception = JsString::tooLongError(ctx, units);
        return nullptr;
    }
    return makeString(ctx, HtmlDocument::textContent(*h->node));
}

bool setElementText(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef* exception) {
    Handle* h = handleOf(ctx, object);
    if (!h) return false;
    std::string text;
    // Null clears the text, as the DOM does, instead of writing the word "null". A conversion that
    // throws leaves the element unchanged.
    if (!JSValueIsNull(ctx, value) && !JsString::valueToUtf8(ctx, value, text, exception)) return true;
    h->bindings->document().setTextContent(*h->node, text);
    // Reported after the document has changed, so the callback reads the new text.
    h->bindings->contentChanged();
    return true;
}

JSValueRef elementHref(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Handle* h = handleOf(ctx, object);
    if (!h) return JSValueMakeUndefined(ctx);
    auto href = h->node->attribute("href");
    if (!href) return makeString(ctx, "");
    auto resolved = DomBindings::resolveLink(h->bindings->url(), *href);
    // Script gets the absolute address, or the attribute as written when it cannot be resolved.
    // getAttribute("href") returns the raw text in either case.
    return makeString(ctx, resolved ? resolved->absoluteString() : *href);
}

JSValueRef elementGetAttribute(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, std::size_t argc,
                               const JSValueRef argv[], JSValueRef* exception) {
    Handle* h = handleOf(ctx, thisObject);
    if (!h) return JSValueMakeUndefined(ctx);
    std::string name;
    if (!argumentText(ctx, argc, argv, name, exception)) return nullptr;
    // Folds the name to lower case before the lookup, so getAttribute("HREF") finds "href".
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto value = h->node->attribute(name);
    // Null means the attribute is absent; one that is present but empty comes back as an empty
    // string.
    return value ? makeString(ctx, *value) : JSValueMakeNull(ctx);
}

JSValueRef elementClick(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, std::size_t, const JSValueRef[],
                        JSValueRef*) {
    // Only passes the element to the click callback; the onclick handler is not run here. On a
    // removed element the call does nothing.
    if (Handle* h = handleOf(ctx, thisObject)) h->bindings->click(*h->node);
    return JSValueMakeUndefined(ctx);
}

JSClassRef elementClass() {
    static JSClassRef cls = [] {
        constexpr unsigned kReadOnly = kJSPropertyAttributeDontDelete | kJSPropertyAttributeReadOnly;
        // textContent and innerText share one getter and setter, so here they give the same text.
        // The null row ends the table.
        static JSStaticValue values[] = {{"id", elementId, nullptr, kReadOnly},
                                         {"tagName", elementTagName, nullptr, kReadOnly},
                                         {"textContent", elementText, setElementText, kJSPropertyAttributeDontDelete},
                                         {"innerText", elementText, setElementText, kJSPropertyAttributeDontDelete},
                                         {"href", elementHref, nullptr, kReadOnly},
                                         {nullptr, nullptr, nullptr, 0}};
        static JSStaticFunction functions[] = {{"getAttribute", elementGetAttribute, kJSPropertyAttributeDontDelete},
                                               {"click", elementClick, kJSPropertyAttributeDontDelete},
                                               {nullptr, nullptr, 0}};
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "HTMLElement";
        def.staticValues = values;
        def.staticFunctions = functions;
        return JSClassCreate(&def);
    }();
    return cls;
}

// Read-only and undeletable, so page script cannot replace document, location or navigator with
// objects of its own.
void setGlobal(JSContextRef ctx, const char* name, JSObjectRef value) {
    JsString key(name);
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key.get(), value,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
}

}  // namespace

// Use this rather than the constructor alone: it connects the removal observer, defines the
// globals and ties the bindings' lifetime to the context.
std::shared_ptr<DomBindings> DomBindings::install(ScriptContext& context, std::shared_ptr<HtmlDocument> document,
                                                  std::optional<net::URL> url, std::string userAgent,
                                                  Callbacks callbacks) {
    auto bindings = std::make_shared<DomBindings>(context, std::move(document), std::move(url), std::move(userAgent),
                                                  std::move(callbacks));
    DomBindings* observer = bindings.get();
    // The observer holds a plain pointer and does not own the bindings; the destructor removes it
    // again.
    bindings->document_->setRemovalObserver([observer](const Node& element) { observer->forget(element); });
    JSContextRef ctx = context.jsContext();
    DomBindings* self = bindings.get();
    setGlobal(ctx, "location", JSObjectMake(ctx, locationClass(), self));
    setGlobal(ctx, "navigator", JSObjectMake(ctx, navigatorClass(), self));
    setGlobal(ctx, "document", JSObjectMake(ctx, documentClass(), self));
    // The three global objects hold only the raw `self` pointer, so the context must share
    // ownership of the bindings while script can still reach them.
    context.keepAlive(bindings);
    return bindings;
}

DomBindings::DomBindings(ScriptContext& context, std::shared_ptr<HtmlDocument> document, std::optional<net::URL> url,
                         std::string userAgent, Callbacks callbacks)
    : context_(context),
      document_(std::move(document)),
      url_(std::move(url)),
      userAgent_(std::move(userAgent)),
      callbacks_(std::move(callbacks)) {}

// The document is shared and may outlive the bindings, so the observer has to be cleared before
// its pointer dangles.
DomBindings::~DomBindings() { document_->setRemovalObserver({}); }

// An element that was never wrapped has no handle and needs nothing.
void DomBindings::forget(const Node& element) {
    auto found = elements_.find(const_cast<Node*>(&element));
    if (found == elements_.end()) return;
    // The page may still hold the element's script object: it stays, with no
    // element behind it.
    found->second->node = nullptr;
    detached_.push_back(std::move(found->second));
    // The key must go: a node allocated later may get the same address, and it would otherwise be
    // given the removed element's handle and script object.
    elements_.erase(found);
}

std::optional<net::URL> DomBindings::resolveLink(const std::optional<net::URL>& base, const std::string& href) {
    // Without a base the link has to parse as a URL by itself; the result is empty when it does
    // not.
    if (!base) return net::URL::parse(href);
    return base->resolve(href);
}

std::string DomBindings::href() const { return url_ ? url_->absoluteString() : "about:blank"; }

// Gives the same script object for an element every time while it stays in the document, so
// comparing two lookups with === holds and properties set by the page survive.
JSObjectRef DomBindings::wrap(Node& element) {
    auto& handle = elements_[&element];
    if (!handle) handle = std::make_unique<ElementHandle>(ElementHandle{this, &element});
    if (!handle->wrapper) {
        // The map holds a raw reference that the garbage collector cannot see, so the object is
        // retained through the context.
        handle->wrapper = context_.retain(JSObjectMake(context_.jsContext(), elementClass(), handle.get()));
    }
    return handle->wrapper;
}

// Compiles the onclick attribute on first request and then returns the stored result. Null means
// there is no attribute or its source did not compile.
JSObjectRef DomBindings::onclickHandler(Node& element) {
    auto source = element.attribute("onclick");
    if (!source) return nullptr;
    // Makes sure the entry exists, so the lookup below finds a handle and not an empty pointer.
    wrap(element);
    auto& handle = elements_[&element];
    if (!handle->onclickCompiled) {
        // Set before compiling, so a broken source is compiled and logged once and not again on
        // each click.
        handle->onclickCompiled = true;
        JSValueRef exception = nullptr;
        // The page address and the element's line go with the source, so script errors point into
        // the page. A line of 0 or less becomes 1.
        JSObjectRef function = context_.compileFunction("onclick", "event", *source, href(),
                                                        element.line > 0 ? element.line : 1, &exception);
        if (function) {
            handle->onclick = context_.retain(function);
        } else if (exception) {
            context_.logException(exception);
        }
    }
    return handle->onclick;
}

// Each callback runs from a copy: it may detach these bindings while it runs.
void DomBindings::navigate(const std::string& href) {
    if (auto callback = callbacks_.navigate) callback(href);
}

void DomBindings::click(Node& element) {
    if (auto callback = callbacks_.click) callback(element);
}

void DomBindings::contentChanged() {
    // With no callback set, the change stays in the document and nobody is told.
    if (auto callback = callbacks_.contentChanged) callback();
}

}  // namespace web
