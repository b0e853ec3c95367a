// Pages come from the portal, the SDK's web hosts and whatever a link leads
// to: any HTML is parsed into a document, shown as text, and bound into a
// script context, where scripts read and change it through the page's DOM.
// The page's own scripts are not run (a fuzzed script may loop for ever);
// fixed probes drive the bindings over what the page holds, and the
// elements' onclick handlers are compiled.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/URL.h"
#include "platform/web/DomBindings.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/ScriptContext.h"

namespace {

// The probe: every element reachable by the ids the page uses, each read,
// rewritten and clicked, and the page-level objects read and written.
const char* const kProbe = R"JS(
(function (ids) {
  var seen = [document.title, location.href, location.host, location.hostname, location.pathname,
              location.search, location.protocol, String(location), navigator.userAgent];
  for (var i = 0; i < ids.length; ++i) {
    var e = document.getElementById(ids[i]);
    if (!e) continue;
    seen.push(e.id, e.tagName, e.textContent, e.innerText, e.href, e.getAttribute("href"),
              e.getAttribute("onclick"), e.getAttribute(ids[i]));
    e.textContent = e.textContent + ids[i];
    e.innerText = ids[i];
    e.click();
  }
  document.title = seen.join("|").slice(0, 64);
  location.href = ids.length ? ids[0] : "#";
  return seen.length;
})
)JS";

// A script text literal holding `text`.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The ids of the elements below `node`, as a script list.
void collectIds(const web::HtmlDocument::Node& node, std::string& list, int& count) {
    if (count >= 16) return;
    if (node.isElement()) {
        if (auto id = node.attribute("id")) {
            list += (count++ ? "," : "") + quoted(*id);
        }
    }
    for (const auto* child : node.children) collectIds(*child, list, count);
}


// How deep the document's tree goes: never deeper than
// HtmlDocument::MaximumNesting elements and the texts of the deepest ones. A
// deeper tree means a page got past the bound, and the parser's time is
// quadratic in that depth.
std::size_t treeDepth(const web::HtmlDocument::Node& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const web::HtmlDocument::Node*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto* child : node->children) stack.emplace_back(child, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    auto document = web::HtmlDocument::parse(html);
    if (treeDepth(document->root()) > web::HtmlDocument::MaximumNesting + 1) __builtin_trap();
    (void)document->visibleText();
    const auto base = net::URL::parse("http://portal.localhost:8080/dir/index.php?s=1#top");
    for (auto* element : document->tappableElements()) {
        if (auto href = element->attribute("href")) (void)web::DomBindings::resolveLink(base, *href);
    }
    for (const auto& script : document->scripts()) {
        if (script.src) (void)web::DomBindings::resolveLink(base, *script.src);
    }

    auto context = web::ScriptContext::create();
    web::DomBindings::Callbacks callbacks;
    callbacks.navigate = [](const std::string& href) { (void)href.size(); };
    callbacks.click = [](web::HtmlDocument::Node& element) { (void)element.tag.size(); };
    callbacks.contentChanged = [] {};
    auto dom = web::DomBindings::install(*context, document, base, "qx fuzz agent", callbacks);
    for (auto* element : document->tappableElements()) (void)dom->onclickHandler(*element);

    std::string ids;
    int count = 0;
    collectIds(document->root(), ids, count);
    (void)context->evaluate(std::string(kProbe) + "([" + ids + "])", "fuzz:probe");
    (void)document->visibleLines();
    dom->detach();
    return 0;
}
