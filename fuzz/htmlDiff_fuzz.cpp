// The page parser against the HTML parser alone (its default options). Each
// input is read both ways, within small bounds so that short inputs reach
// every one of them: the document must be the parser alone's tree taken
// within the bounds (elements deeper than the nesting bound left out, the
// first attributes of an element up to the attribute bound; comments aside,
// which the document does not keep), node for node; so a page within the
// bounds is the parser's tree, and one past the nesting or attribute bound
// is changed only where it passes it. A page past the step budget must be
// the parser alone's tree of the page up to the byte its log line names. A
// page past the node bound (or twice that of nodes, comments included), or
// stopped for memory, is the parser's tree as it stood when stopped: its
// bounds are checked by the htmlParse target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/ScaledPageLimits.h"
#include "platform/foundation/Log.h"
#include "platform/web/HtmlDocument.h"
#include "tests/web/ParserAlone.h"

using fuzzpage::kLimits;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    foundation::LogCapture log;
    const auto document = web::HtmlDocument::parse(html, kLimits);
    std::string_view read = html;
    for (const std::string& line : log.systemLines()) {
        if (line.find("the HTML parser held more than") != std::string::npos) return 0;
        if (line.find("nodes are left out") != std::string::npos) return 0;
        if (line.find("the HTML parser built more than") != std::string::npos) return 0;
        const std::size_t at = line.find(" at byte ");
        if (line.find("page too costly") != std::string::npos && at != std::string::npos)
            read = read.substr(0, std::stoul(line.substr(at + 9)));
    }
    if (parseralone::written(*document) != parseralone::taken(read, kLimits)) __builtin_trap();
    return 0;
}
