// The page parser against the HTML parser alone. Each input is read both
// ways, within small bounds so that short inputs reach them: whenever the
// parser alone builds a tree within the bounds (nesting, nodes, attributes
// per element), the document must be that tree, node for node (comments
// aside, which the document does not keep). A page past a bound may be cut,
// but never one within them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/web/HtmlDocument.h"
#include "tests/web/ParserAlone.h"

namespace {

constexpr web::HtmlDocument::Limits kLimits{24, 4, 8, 4000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    const parseralone::Writing alone = parseralone::parse(html);
    const auto document = web::HtmlDocument::parse(html, kLimits);
    if (alone.within(kLimits) && parseralone::written(*document) != alone.items) __builtin_trap();
    return 0;
}
