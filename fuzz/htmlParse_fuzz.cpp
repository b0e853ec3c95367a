// Any page is parsed into a document without a script context: its visible
// text, its tappable elements and the links they lead to. The page is read
// within small bounds, so that short inputs reach every one of them and the
// fuzzer runs fast; whatever markup it holds, the tree stays within them, and
// that is checked as a property of every input: a tree deeper than the
// nesting bound (and the texts of its deepest elements), or with more nodes
// than the node bound, stops the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/ScaledPageLimits.h"
#include "platform/net/URL.h"
#include "platform/web/DomBindings.h"
#include "platform/web/HtmlDocument.h"

using fuzzpage::kLimits;
using web::HtmlDocument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    auto document = HtmlDocument::parse(html, kLimits);

    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::vector<std::pair<const HtmlDocument::Node*, std::size_t>> stack{{&document->root(), 0}};
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        depth = std::max(depth, level);
        ++nodes;
        for (const auto* child : node->children) stack.emplace_back(child, level + 1);
    }
    if (depth > kLimits.nesting + 1) __builtin_trap();
    if (nodes > kLimits.nodes + 1) __builtin_trap();  // and the document itself

    (void)document->visibleText();
    (void)document->title();
    const auto base = net::URL::parse("http://portal.localhost:8080/dir/index.php?s=1#top");
    for (auto* element : document->tappableElements()) {
        if (auto href = element->attribute("href")) (void)web::DomBindings::resolveLink(base, *href);
    }
    for (const auto& script : document->scripts()) {
        if (script.src) (void)web::DomBindings::resolveLink(base, *script.src);
    }
    return 0;
}
