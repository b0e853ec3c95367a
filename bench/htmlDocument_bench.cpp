// The time and memory of reading hostile pages: for each page, the wall time
// of HtmlDocument::parse (the best of three runs) and the peak memory of a
// process that only makes the page and parses it, with the nodes and depth
// of the tree it built. Every page is one the transport takes (16 MiB at
// most); each should be read within about two seconds and a few hundred MB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRatios.h"
#include "platform/foundation/Log.h"
#include "platform/web/HtmlDocument.h"

namespace {

using web::HtmlDocument;

std::string repeated(const std::string& unit, std::size_t count) {
    std::string html;
    for (std::size_t i = 0; i < count; ++i) {
        std::string piece = unit;
        for (std::size_t at = piece.find('#'); at != std::string::npos; at = piece.find('#', at))
            piece.replace(at, 1, std::to_string(i));
        html += piece;
    }
    return html;
}

std::pair<std::size_t, std::size_t> depthAndNodes(const HtmlDocument& document) {
    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::vector<std::pair<const HtmlDocument::Node*, std::size_t>> stack{{&document.root(), 0}};
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        depth = std::max(depth, level);
        ++nodes;
        for (const auto* child : node->children) stack.emplace_back(child, level + 1);
    }
    return {depth, nodes};
}

struct Page {
    const char* what;
    std::string unit;
    std::size_t count;
};

void measure(const Page& page) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const std::string html = repeated(page.unit, page.count);
        double best = 1e9;
        std::pair<std::size_t, std::size_t> size;
        for (int run = 0; run < 3; ++run) {
            const double start = bench::seconds(bench::Clock::Wall);
            const auto document = HtmlDocument::parse(html);
            best = std::min(best, bench::seconds(bench::Clock::Wall) - start);
            size = depthAndNodes(*document);
        }
        std::printf("%-44s %9.1f KB %8.3f s  depth %5zu  nodes %8zu", page.what, html.size() / 1024.0, best,
                    size.first, size.second);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("  peak %6.1f MB\n", usage.ru_maxrss / 1024.0);
}

}  // namespace

int main() {
    foundation::setDebugOutput(false);
    const Page pages[] = {
        {"1,000,000 <p>x</p>", "<p>x</p>", 1000000},
        {"14 MB of <span>x</span>", "<span>x</span>", 1000000},
        {"<p><b></p>x x 10,000", "<p><b></p>x", 10000},
        {"<p><b></p>x x 1,000,000", "<p><b></p>x", 1000000},
        {"<div><b>x</div> x 2,000", "<div><b>x</div>", 2000},
        {"<div><b id=#>x</div> x 500,000", "<div><b id=#>x</div>", 500000},
        {"<a href=#><p>x<b>y</a>z</p> x 300,000", "<a href=#><p>x<b>y</a>z</p>", 300000},
        {"<table><tr><td><b id=#>x x 300,000", "<table><tr><td><b id=#>x", 300000},
        {"<b a#=1 ...> of 14 MB", "<b " + repeated("a#=1 ", 1000000) + ">", 2},
        {"2,000,000 comments", "<!---->", 2000000},
        {"16 MB of text", std::string(1 << 20, 'x'), 16},
        // End tags the parser ignores, each leaving a div open: time against
        // size for each family.
        {"<option><div></option> x 40,000", "<option><div></option>", 40000},
        {"<option><div></option> x 700,000", "<option><div></option>", 700000},
        {"<form><div></form> x 40,000", "<form><div></form>", 40000},
        {"<form><div></form> x 800,000", "<form><div></form>", 800000},
        {"<td><div></td> x 40,000", "<td><div></td>", 40000},
        {"<td><div></td> x 1,000,000", "<td><div></td>", 1000000},
        {"<script><!-- <- x 200,000", "<script><!--" + repeated("<-", 200000), 1},
        {"<script><!-- <- x 8,000,000", "<script><!--" + repeated("<-", 8000000), 1},
        {"500 <span> </x> x 500,000", repeated("<span>", 500) + repeated("</x>", 500000), 1},
        {"500 <span> </x> x 4,000,000", repeated("<span>", 500) + repeated("</x>", 4000000), 1},
        {"4,000,000 <div>", "<div>", 4000000},
        {"<p><font color=#>x</p> x 8,000", "<p><font color=#>x</p>", 8000},
        {"<p><font color=#>x</p> x 700,000", "<p><font color=#>x</p>", 700000},
        // An ordinary page of the transport's size, past the node bound.
        {"16 MB of ordinary markup", R"(<div class="item c#"><a href="/p/#">Link #</a> <span>some text</span><p>para &amp; more</p></div>)", 160000},
    };
    std::printf("%-44s %12s %10s\n", "page", "size", "parse");
    for (const auto& page : pages) measure(page);
    return 0;
}
