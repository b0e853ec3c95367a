// The cost of reading pages, as a ratio to the HTML parser alone (gumbo with
// its default options, its own tree freed included), CPU time, best of five
// (the two run in turns):
//
// - ordinary pages of each family (shop cards, paragraphs, long titles and
//   texts, attribute-heavy pages, source listings, a long inline script),
//   from 10 KB to the transport's cap (16 MiB): each read both ways and
//   compared node for node, and the ratio of the two times (goal <= 1.3);
// - hostile pages of the transport's size (deep nesting, end tags the parser
//   ignores, formatting it reopens, script escapes, attributes by the
//   million...), each in a process of its own for its peak memory: the time
//   against the parser alone on an ordinary page of the same size
//   (goal <= 3), with the nodes and depth of the tree and the log line that
//   says where it was cut.
//
//     htmlDocument_bench                 everything
//     htmlDocument_bench pages           pages within the bounds: once cut, or as
//                                        large as they go
//     htmlDocument_bench ordinary        the ordinary families
//     htmlDocument_bench hostile         the hostile families
//     htmlDocument_bench files F...      each file read both ways and compared
//                                        (a list of paths on standard input with "-")
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gumbo.h>

#include "bench/BenchRatios.h"
#include "platform/foundation/Log.h"
#include "platform/web/HtmlDocument.h"
#include "tests/web/ParserAlone.h"

namespace {

using web::HtmlDocument;

using parseralone::numbered;
using parseralone::repeated;

// The CPU time of this thread that `work` takes.
template <typename Work>
double cpuTimeOf(Work work) {
    const double start = bench::seconds(bench::Clock::ThreadCpu);
    work();
    return bench::seconds(bench::Clock::ThreadCpu) - start;
}

// Best of five, CPU time of this thread.
template <typename Work>
double bestOfFive(Work work) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) best = std::min(best, cpuTimeOf(work));
    return best;
}

void parserAlone(const std::string& html) {
    const GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    gumbo_destroy_output(&options, output);
}

// The reading and the parser alone, best of five each, CPU time of this
// thread, run in turns (the reading first in even rounds, second in odd
// ones), so that the load of a shared machine, which changes from second to
// second, falls on both alike.
std::pair<double, double> readingAndAlone(const std::string& html) {
    double reading = 1e9;
    double alone = 1e9;
    for (int run = 0; run < 10; ++run) {
        if ((run % 2 == 0) == (run / 2 % 2 == 0)) {
            reading = std::min(reading, cpuTimeOf([&] { (void)HtmlDocument::parse(html); }));
        } else {
            alone = std::min(alone, cpuTimeOf([&] { parserAlone(html); }));
        }
    }
    return {reading, alone};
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

// An ordinary page of a family, of about `bytes`.
struct Family {
    const char* what;
    std::string head;  // inside <head>, after the title
    std::string unit;  // repeated in the body, "#" its number
};

const std::vector<Family>& families() {
    static const std::string text127(127, 't');
    static const std::vector<Family> all = {
        {"shop cards", "", parseralone::ShopCard + "\n"},
        {"<p>a</p>", "", "<p>a</p>"},
        {"127-char titles and texts", "", "<p title=\"" + text127 + "\">" + text127 + "</p>\n"},
        {"one in fifty of 64 attributes", "",
         repeated("<i>x</i>", 49) + "<b " + repeated("a#=\"v\" ", 64) + ">y</b>\n"},
        {"source listing", "",
         "<pre><span class=\"k\">int</span> <a href=\"#l#\">value#</a> = compute(<em>#</em>); // line #\n</pre>"},
        {"2.6 MB script, then paragraphs", parseralone::longScript(),
         "<p>Paragraph # of the page, with <a href=\"/p#\">a link</a>.</p>\n"},
    };
    return all;
}

std::string ordinaryPage(const Family& family, std::size_t bytes) {
    std::string html = "<!DOCTYPE html><html><head><title>A page</title>" + family.head + "</head><body>\n";
    for (std::size_t i = 0; html.size() < bytes; ++i) html += numbered(family.unit, i);
    return html + "</body></html>\n";
}

std::string sizeOf(std::size_t bytes) {
    char text[32];
    if (bytes >= (1u << 20)) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    } else {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024);
    }
    return text;
}

// Reads `html` both ways; answers whether the document is the parser's
// tree, and says where they first differ when not.
bool sameTree(const std::string& html, std::string* where = nullptr) {
    // The parser alone's tree, taken within the bounds (the first nodes up
    // to the node bound, for a page past it).
    const auto alone = parseralone::taken(html, HtmlDocument::Limits());
    const auto document = HtmlDocument::parse(html);
    const auto written = parseralone::written(*document);
    if (written == alone) return true;
    if (where) *where = parseralone::firstDifference(written, alone);
    return false;
}

bool ordinary(const std::string& only) {
    std::printf("ordinary pages: the same tree as the parser alone, and the cost against it (goal <= 1.3)\n");
    std::printf("  %-34s %9s %8s %10s %10s %7s\n", "family", "size", "tree", "reading", "alone", "ratio");
    bool met = true;
    const std::size_t sizes[] = {10 << 10, 100 << 10, 1 << 20, 4 << 20, 16 << 20};
    for (const Family& family : families()) {
        if (!only.empty() && std::string(family.what).find(only) == std::string::npos) continue;
        for (std::size_t bytes : sizes) {
            std::string html = ordinaryPage(family, bytes);
            if (html.size() > (16u << 20)) html.resize(16u << 20);
            std::string where;
            const bool same = sameTree(html, &where);
            const auto [reading, alone] = readingAndAlone(html);
            const double ratio = reading / alone;
            met = met && same && ratio <= 1.3;
            std::printf("  %-34s %9s %8s %8.3f s %8.3f s %7.3f%s\n", family.what, sizeOf(html.size()).c_str(),
                        same ? "same" : "DIFFERS", reading, alone, ratio, ratio <= 1.3 ? "" : "  NOT MET");
            if (!same) std::printf("    %s\n", where.c_str());
            std::fflush(stdout);
        }
    }
    return met;
}

// The pages that were once cut or changed though within every bound, and
// the ordinary pages as large as they go within them: each must be the
// parser alone's tree.
bool pages() {
    std::vector<std::pair<std::string, std::string>> all = {
        {"shop page of 10,000 cards", "<html><body>" + repeated(parseralone::ShopCard, 10000)},
        {"shop page of 25,000 cards", "<html><body>" + repeated(parseralone::ShopCard, 25000)},
        {"shop page of 45,000 cards", "<html><body>" + repeated(parseralone::ShopCard, 45000)},
        {"links and buttons with repeated attributes",
         repeated("<a download download href=/f#.zip>get</a><button disabled disabled onclick=go(#)>go</button>", 20000)},
        {"400 nested divs, 60,000 stray </h2>", repeated("<div>", 400) + repeated("</h2>", 60000) + "<p>after</p>"},
        {"500,000 comments, then a page", repeated("<!---->", 500000) + "<html><body><p>kept</p></body></html>"},
    };
    for (const auto& family : parseralone::nearTheBounds()) all.emplace_back(family.what, family.page());
    std::printf("pages within the bounds, once cut or as large as they go: the same tree as the parser alone\n");
    bool met = true;
    for (const auto& [what, html] : all) {
        std::string where;
        foundation::LogCapture log;
        const bool same = sameTree(html, &where) && log.systemLines().empty();
        const auto [reading, alone] = readingAndAlone(html);
        met = met && same;
        std::printf("  %-76s %9s %8s %8.3f s %8.3f s %7.3f\n", what.c_str(), sizeOf(html.size()).c_str(),
                    same ? "same" : "DIFFERS", reading, alone, reading / alone);
        if (!same) std::printf("    %s\n", where.c_str());
        std::fflush(stdout);
    }
    return met;
}

struct Page {
    const char* what;
    std::string unit;
    std::size_t count;
};

// The page read in a process of its own: its time against the parser alone
// on an ordinary page of the same size, and the process's peak memory.
bool hostile(const Page& page, double ordinaryPerByte) {
    std::fflush(stdout);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string html = repeated(page.unit, page.count);
        foundation::LogCapture log;
        std::pair<std::size_t, std::size_t> size;
        const double reading = bestOfFive([&] { size = depthAndNodes(*HtmlDocument::parse(html)); });
        const double ratio = reading / (ordinaryPerByte * static_cast<double>(html.size()));
        std::string line = log.systemLines().empty() ? "" : log.systemLines().front();
        char text[512];
        std::snprintf(text, sizeof text, "  %-40s %9s %8.3f s %7.3f%s depth %4zu nodes %7zu", page.what,
                      sizeOf(html.size()).c_str(), reading, ratio, ratio <= 3 ? "         " : " NOT MET ", size.first,
                      size.second);
        std::string out = text;
        if (!line.empty()) out += "\n    " + line.substr(0, 150);
        const char met = ratio <= 3 ? '1' : '0';
        (void)!write(pipeEnds[1], &met, 1);
        std::printf("%s", out.c_str());
        std::fflush(stdout);
        _exit(0);
    }
    close(pipeEnds[1]);
    char met = '0';
    (void)!read(pipeEnds[0], &met, 1);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("  peak %6.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return met == '1';
}

bool hostile() {
    // The parser alone on an ordinary page of the transport's size.
    const std::string ordinary = ordinaryPage(families().front(), 16u << 20);
    const double perByte = bestOfFive([&] { parserAlone(ordinary); }) / static_cast<double>(ordinary.size());
    std::printf("hostile pages: the cost against the parser alone on an ordinary page of the same size "
                "(%.0f ns a byte; goal <= 3)\n",
                perByte * 1e9);
    const Page pages[] = {
        {"1,000,000 <p>x</p>", "<p>x</p>", 1000000},
        {"14 MB of <span>x</span>", "<span>x</span>", 1000000},
        {"<p><b></p>x x 1,000,000", "<p><b></p>x", 1000000},
        {"<div><b>x</div> x 700,000", "<div><b>x</div>", 700000},
        {"<div><b id=#>x</div> x 500,000", "<div><b id=#>x</div>", 500000},
        {"<a href=#><p>x<b>y</a>z</p> x 300,000", "<a href=#><p>x<b>y</a>z</p>", 300000},
        {"<table><tr><td><b id=#>x x 300,000", "<table><tr><td><b id=#>x", 300000},
        {"<b a#=1 ...> of 14 MB", "<b " + repeated("a#=1 ", 1000000) + ">", 2},
        {"2,000,000 comments", "<!---->", 2000000},
        {"16 MB of text", std::string(1 << 20, 'x'), 16},
        {"16 MB of invalid UTF-8", std::string(1 << 20, '\xff'), 16},
        {"<option><div></option> x 700,000", "<option><div></option>", 700000},
        {"<form><div></form> x 800,000", "<form><div></form>", 800000},
        {"<td><div></td> x 1,000,000", "<td><div></td>", 1000000},
        {"<script><!-- <- x 8,000,000", "<script><!--" + repeated("<-", 8000000), 1},
        {"500 <span> </x> x 4,000,000", repeated("<span>", 500) + repeated("</x>", 4000000), 1},
        {"512 <span> </x> x 4,000,000", repeated("<span>", 512) + repeated("</x>", 4000000), 1},
        {"400 <div> </h2> x 3,000,000", repeated("<div>", 400) + repeated("</h2>", 3000000), 1},
        {"500 <div><b> text of 15 MB", repeated("<div>", 500) + "<b>" + std::string(15 << 20, 'x'), 1},
        {"4,000,000 <div>", "<div>", 4000000},
        {"3,000,000 <b>", "<b>", 3000000},
        {"<p><font color=#>x</p> x 700,000", "<p><font color=#>x</p>", 700000},
        {"<p><a href=1 KB>x</p> then 8 MB of <p>x", "<p><a href=\"" + std::string(1024, 'h') + "\">x</p>" + repeated("<p>x", 2000000), 1},
        {"16 MB of ordinary markup", R"(<div class="item c#"><a href="/p/#">Link #</a> <span>some text</span><p>para &amp; more</p></div>)", 160000},
    };
    bool met = true;
    for (const auto& page : pages) met = hostile(page, perByte) && met;
    return met;
}

// Each file read both ways: how many were compared, how many differ.
int files(std::vector<std::string> paths) {
    if (paths.size() == 1 && paths[0] == "-") {
        paths.clear();
        for (std::string line; std::getline(std::cin, line);) paths.push_back(line);
    }
    std::size_t compared = 0, differ = 0, largest = 0, mostNodes = 0;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        const std::string html = text.str();
        if (html.size() > (16u << 20)) continue;
        const auto alone = parseralone::parse(html);
        if (!alone.within(HtmlDocument::Limits())) {
            std::printf("past the bounds (not compared): %s\n", path.c_str());
            continue;
        }
        ++compared;
        largest = std::max(largest, html.size());
        mostNodes = std::max(mostNodes, alone.nodes);
        std::string where;
        if (!sameTree(html, &where)) {
            ++differ;
            std::printf("DIFFERS %s: %s\n", path.c_str(), where.c_str());
        }
    }
    std::printf("%zu pages compared (the largest %s, the most nodes %zu), %zu differ\n", compared,
                sizeOf(largest).c_str(), mostNodes, differ);
    return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    foundation::setDebugOutput(false);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "files") return files(std::vector<std::string>(argv + 2, argv + argc));
    bool met = true;
    if (mode.empty() || mode == "pages") met = pages() && met;
    if (mode.empty() || mode == "ordinary") met = ordinary(argc > 2 ? argv[2] : "") && met;
    if (mode.empty() || mode == "hostile") met = hostile() && met;
    std::printf(met ? "every goal met\n" : "some goals NOT MET\n");
    return 0;
}
