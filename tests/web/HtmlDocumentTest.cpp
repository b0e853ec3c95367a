#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/web/HtmlDocument.h"
#include "tests/web/ParserAlone.h"

namespace {

using web::HtmlDocument;
using parseralone::repeated;

TEST(HtmlDocumentTest, TitleIsTheFirstTitleTextCollapsed) {
    struct Case {
        const char* html;
        const char* title;
    } cases[] = {
        {"<title>用户协议</title>", "用户协议"},
        {"<html><head><title>\n  Game \t  Portal \n</title></head></html>", "Game Portal"},
        {"<title>A &amp; B &lt;3</title>", "A & B <3"},
        {"<title>first</title><body><title>second</title>", "first"},
        {"<body><p>no title</p>", ""},
        {"<title><b>not markup</b></title>", "<b>not markup</b>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlDocument::parse(c.html)->title(), c.title) << c.html;
}

TEST(HtmlDocumentTest, SetTitleReplacesOrAddsTheTitleElement) {
    auto withTitle = HtmlDocument::parse("<title>old</title><p>x</p>");
    withTitle->setTitle("new");
    EXPECT_EQ(withTitle->title(), "new");
    auto without = HtmlDocument::parse("<p>x</p>");
    without->setTitle("added");
    EXPECT_EQ(without->title(), "added");
    EXPECT_EQ(without->visibleText(), "x");  // the title is not page text
}

TEST(HtmlDocumentTest, ScriptsInDocumentOrderOfScriptLanguagesOnly) {
    auto document = HtmlDocument::parse(
        "<html><head>\n"
        "<script src=\"/a.js\"></script>\n"
        "<script>var one = 1;</script>\n"
        "<script type=\"text/template\"><p>not run</p></script>\n"
        "</head><body>\n"
        "<p>text</p>\n"
        "<script type=\"text/javascript\">\nvar two = 2;\n</script>\n"
        "<script type=\"application/JavaScript\" src=\"b.js\">ignored body</script>\n"
        "</body></html>");
    const auto& scripts = document->scripts();
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0].src, "/a.js");
    EXPECT_EQ(scripts[1].src, std::nullopt);
    EXPECT_EQ(scripts[1].text, "var one = 1;");
    EXPECT_EQ(scripts[1].line, 3);
    EXPECT_EQ(scripts[2].text, "\nvar two = 2;\n");
    EXPECT_EQ(scripts[2].line, 7);
    EXPECT_EQ(scripts[3].src, "b.js");
}

TEST(HtmlDocumentTest, ElementsByIdWithTheirText) {
    auto document = HtmlDocument::parse(
        "<p id=\"greeting\">Hello <b id=\"name\">World</b>!</p><span id=\"greeting\">second</span>"
        "<div id=\"empty\"></div>");
    auto* greeting = document->elementById("greeting");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->tag, "p");
    EXPECT_EQ(HtmlDocument::textContent(*greeting), "Hello World!");
    EXPECT_EQ(HtmlDocument::textContent(*document->elementById("empty")), "");
    EXPECT_EQ(document->elementById("missing"), nullptr);

    // Replacing a text takes the elements below out of the document.
    document->setTextContent(*greeting, "Hi <there>");
    EXPECT_EQ(HtmlDocument::textContent(*greeting), "Hi <there>");
    EXPECT_EQ(document->elementById("name"), nullptr);
    EXPECT_EQ(document->visibleText(), "Hi <there>\nsecond");
}

TEST(HtmlDocumentTest, VisibleLinesWithTappableElements) {
    auto document = HtmlDocument::parse(
        "<html><head><title>T</title><style>p { color: red }</style></head><body>\n"
        "<h1>游戏大厅</h1>\n"
        "<p>当前用户: <span id=\"user\">未登录</span></p>\n"
        "<p><a id=\"login\" href=\"javascript:webLogin()\">登录</a> or <a href=\"/next\">  next\n page </a></p>\n"
        "<button onclick=\"go()\">Go</button><a name=\"anchor\">no href</a>\n"
        "line one<br>line two\n"
        "<script>var hidden = 'not shown';</script>\n"
        "</body></html>");
    auto tappable = document->tappableElements();
    ASSERT_EQ(tappable.size(), 3u);
    EXPECT_EQ(tappable[0]->attribute("id"), "login");
    EXPECT_EQ(tappable[1]->attribute("href"), "/next");
    EXPECT_EQ(tappable[2]->tag, "button");

    auto lines = document->visibleLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 1u);
    EXPECT_EQ(lines[0][0].text, "游戏大厅");
    ASSERT_EQ(lines[2].size(), 3u);
    EXPECT_EQ(lines[2][0].text, "登录");
    EXPECT_EQ(lines[2][0].element, tappable[0]);
    EXPECT_EQ(lines[2][1].text, "or");
    EXPECT_EQ(lines[2][1].element, nullptr);
    EXPECT_EQ(lines[2][2].text, "next page");
    EXPECT_EQ(document->visibleText(),
              "游戏大厅\n当前用户: 未登录\n登录 or next page\nGo no href line one\nline two");
}

TEST(HtmlDocumentTest, BrokenMarkupIsRepairedNotRejected) {
    const std::string inputs[] = {
        "<p id=a>unclosed <b>bold <i>both</p> after",
        "</div></div><p id=a>stray end tags",
        "<<<>>> <p id=a>&bogus; &#xZZ; \xFF\xFE bytes",
        "<table><p id=a>misplaced</table>",
        std::string("<p id=a>nul\0inside", 18),
    };
    for (const auto& html : inputs) {
        auto document = HtmlDocument::parse(html);
        EXPECT_NE(document->elementById("a"), nullptr) << html;
    }
}

// Sloppy markup of ordinary pages is read as the HTML parser alone reads it
// (as browsers do): formatting an enclosing tag closed is reopened, a link
// left open ends where the next one starts, and lists of unclosed items stay
// flat, each item with its own text and link.
TEST(HtmlDocumentTest, SloppyPagesAreReadAsTheParserReadsThem) {
    auto items = [](const std::string& before, const std::string& unit, int count) {
        std::string html = before;
        for (int i = 1; i <= count; ++i) {
            std::string piece = unit;
            for (std::size_t at = piece.find('#'); at != std::string::npos; at = piece.find('#', at))
                piece.replace(at, 1, std::to_string(i));
            html += piece;
        }
        return html;
    };
    struct Case {
        const char* what;
        std::string html;
        int links;  // tappable elements, the i-th linking to "/i" (or all to "/1")
        const char* lastText;
    } cases[] = {
        {"bold across a paragraph's end", "<p><b>bold</p>still bold", 0, "still bold"},
        {"a link across list items", "<ul><li><a href=/1>one</li><li>two</li></ul>", 2, "two"},
        {"40 unclosed links in a list", items("<ul>", "<li><a href=/#>Item #", 40), 40, "Item 40"},
        {"40 unclosed links in a table", items("<table><tr>", "<td><a href=/#>#", 40), 40, "40"},
        {"400 items of divs", items("<ul>", "<li><div>Item #", 400), 0, "Item 400"},
        {"400 paragraphs of spans", items("", "<p><span>Item #", 400), 0, "Item 400"},
        {"400 cells of spans", items("<table><tr>", "<td><span>Item #", 400), 0, "Item 400"},
    };
    for (const auto& c : cases) {
        foundation::LogCapture log;
        const auto document = HtmlDocument::parse(c.html);
        EXPECT_EQ(parseralone::written(*document), parseralone::parse(c.html).items) << c.what;
        EXPECT_TRUE(log.systemLines().empty()) << c.what;
        const auto tappable = document->tappableElements();
        ASSERT_EQ(tappable.size(), static_cast<std::size_t>(c.links)) << c.what;
        const bool reopened = c.links == 2;  // one link, and the parser's clone of it
        for (int i = 0; i < c.links; ++i) {
            EXPECT_EQ(tappable[i]->attribute("href"), "/" + std::to_string(reopened ? 1 : i + 1)) << c.what;
        }
        const std::string text = document->visibleText();
        EXPECT_EQ(text.substr(text.size() - std::string(c.lastText).size()), c.lastText) << c.what;
    }
    // The bold of "still bold" is the parser's reopened b; "two" is in the
    // reopened link.
    const auto bold = HtmlDocument::parse("<p><b>bold</p>still bold");
    EXPECT_EQ(bold->visibleLines().back().size(), 1u);
    const auto link = HtmlDocument::parse("<ul><li><a href=/1>one</li><li>two</li></ul>");
    EXPECT_EQ(HtmlDocument::collapsedText(*link->tappableElements()[1]), "two");
}

// Pages within every bound, ordinary and odd, large and small, are the
// parser alone's tree node for node, whatever the machine and its load: the
// reading decides by counts of the page's own work, never by a clock. (Each
// of these was once cut or changed: by a time allowance, by an estimate of
// the nodes a start tag builds, or by a rewrite of the page.)
TEST(HtmlDocumentTest, PagesWithinTheBoundsAreTheParsersTree) {
    const std::string text127(127, 't');
    struct Case {
        const char* what;
        std::string html;
    } cases[] = {
        {"a shop page of 10,000 cards",
         "<html><body>" +
             repeated(R"x(<div class="card"><a href="/item/#" onclick="go(#)">Item #</a><span>price</span><p>Description of item #</p></div>)x",
                      10000)},
        {"80,000 <p>a</p>", repeated("<p>a</p>", 80000)},
        {"5,000 paragraphs with 127-character titles and texts",
         repeated("<p title=\"" + text127 + "\">" + text127 + "</p>", 5000)},
        {"20,000 elements, one in fifty with 64 attributes",
         repeated(repeated("<i>x</i>", 49) + "<b " + repeated("a#=v ", 64) + ">y</b>", 400)},
        {"a 2 MB inline script in the head, then 200 paragraphs",
         "<html><head><script>var s = [" + repeated("'<div class=\"x#\"><p>cell #</p></div>',", 60000) +
             "''];</script></head><body>" + repeated("<p>Paragraph # with <a href=\"/p#\">a link</a>.</p>", 200)},
        {"links and buttons with repeated attributes",
         "<a download download href=/f.zip>get</a><button disabled disabled onclick=go()>go</button>"
         "<a HREF=/1 href=/2 x=1 X y>one</a><input value=a value=b\nvalue\nname=n>"
         // Names the parser reads as the same replacement character: a
         // control character, a byte that is not UTF-8, a C1 control.
         "<a \x01 \x19 href=/r1>r</a><a \xff \x9c\t\xc2\x85 href=/r2>r</a><a \xe2\x82 \xef\xbf\xbf href=/r3>r</a>" +
             // A NUL in a name is the replacement character, but for one that
             // starts it, which is left out.
             std::string("<a x\0y x x\0 \0 \xd4 href=/r4>r</a><a \x9c \0\x05 \0 \0 h>r</a>", 49) +
             // An "=" after a repeat with a value starts a name of its own.
             "<d x x=2 =>t</d><d x x='2'=y>t</d><d x x=2 x=3\n =z x>t</d><svg><g x x=1 =/></svg>"
             // An unknown tag after "</>": the parser names it by the text
             // of both tags, its attributes included.
             "</><j j j>t</j></><k a=1 b a x>t</k>"
             // Tags the parser reads as a script's text, where the pass reads
             // tags (svg is not opened inside a select; an end tag inside a
             // template's svg).
             "<select><svg><script><a b b>x</a></script></select>"
             "<template><t><td><svg></x><script><k a a=\"</script>\">y</k></template>"},
        // Repeats where the pass does not read tags as the parser does: a
        // tag the pass takes for a script's quoted value; a body tag merged
        // into the body, read by the pass, after a text that holds a form
        // feed; a body tag and a link the pass takes for a value.
        {"repeats in a tag the pass reads as a value", "<template><t><td><svg></x><script><k a=\"</script><t\t\x9c\t\x19\tt>"},
        {"a body tag merged, with a repeat and a NUL", std::string("x<body a a \0>", 13)},
        {"a body tag merged after a form feed", "x\f<body class=a class id=c>"},
        {"a body tag merged, in what the pass reads as a value",
         std::string("<select><svg><script><k a=\"</script></select><body a a \0>\">y", 60)},
        {"a link in what the pass reads as a value",
         "<p>x</p><select><svg><script><k a=\"</script></select><a x x y>z</a>\">y"},
        {"400 nested divs and 60,000 end tags the parser ignores",
         repeated("<div>", 400) + repeated("</h2>", 60000) + "<p>after</p>"},
        {"500 spans and 20,000 end tags it ignores",
         repeated("<span>", 500) + "text" + repeated("</div></x>", 10000) + "<foo><bar></foo>after</span><p>last"},
        {"bold across a paragraph's end", "<p><b>bold</p>still bold"},
        {"33 nested b", repeated("<b>", 33) + "deep" + repeated("</b>", 33)},
        {"white space after the head", "<html><head><title>t</title></head>\n  <body>x</body></html>"},
        {"100,000 comments, then a page", repeated("<!---->", 100000) + "<html><body><p id=x>kept</p></body></html>"},
        {"a table and formatting across it", "<table><b><tr><td>a</td></tr>x</b></table><b>y"},
        {"SVG and MathML", "<svg><g><title>t</title><foreignObject><p>p</p></foreignObject></g></svg><math><mi>x</mi></math>"},
    };
    for (const auto& c : cases) {
        foundation::LogCapture log;
        const auto document = HtmlDocument::parse(c.html);
        const auto alone = parseralone::parse(c.html);
        ASSERT_TRUE(alone.within(HtmlDocument::Limits())) << c.what;
        EXPECT_TRUE(parseralone::written(*document) == alone.items) << c.what;
        EXPECT_TRUE(log.systemLines().empty()) << c.what << ": " << log.systemLines().front();
    }
    // Comments are not nodes of the document: a page that opens with more
    // comments than the node bound is read whole. (The parser may build
    // twice the bound of nodes, comments included.)
    {
        const std::string html = repeated("<!-- # -->", 1900) + "<html><body><p id=x>kept</p></body></html>";
        foundation::LogCapture log;
        const auto document = HtmlDocument::parse(html, HtmlDocument::Limits{.nodes = 1000});
        EXPECT_TRUE(parseralone::written(*document) == parseralone::parse(html).items);
        EXPECT_TRUE(log.systemLines().empty());
        foundation::LogCapture past;
        const auto cut = HtmlDocument::parse(repeated("<!-- # -->", 3000) + "<p>x", HtmlDocument::Limits{.nodes = 1000});
        EXPECT_TRUE(cut->root().children.empty());
        ASSERT_EQ(past.systemLines().size(), 1u);
        EXPECT_NE(past.systemLines()[0].find("built more than 2000 nodes"), std::string::npos) << past.systemLines()[0];
    }
    // Attributes the page writes are held by the parser at some hundred
    // bytes each, many times the bytes of a short one: a page of nothing
    // but tags of many short attributes is read whole (its memory bound
    // grows with the attributes it writes). Scaled down: 200 KB and a bound
    // of 1 MB and 8 bytes a byte, which the parser alone passes three times.
    {
        std::string names;
        for (char c = 'a'; c <= 'z'; ++c) names += std::string(" ") + c + " _" + c;
        const std::string html = repeated("<b" + names + ">x</b>", 200000 / (names.size() + 8));
        foundation::LogCapture log;
        const auto document =
            HtmlDocument::parse(html, HtmlDocument::Limits{.memory = 1 << 20, .memoryPerNode = 0});
        EXPECT_TRUE(parseralone::written(*document) == parseralone::parse(html).items);
        EXPECT_TRUE(log.systemLines().empty()) << log.systemLines().front();
    }
    // A page where the parser reads as a script's text what the pass reads
    // as a tag is read again with that text as written, and no more memory
    // than the first reading: many errors deep in the tree cost nothing.
    // (Scaled down: a bound of 1 MB, 8 bytes a byte and 512 a node.)
    {
        const std::string html = "<select><svg><script><a b b></script></select>" + repeated("<div>", 100) +
                                 repeated("</x>", 20000) + "<p>after</p>";
        foundation::LogCapture log;
        const auto document =
            HtmlDocument::parse(html, HtmlDocument::Limits{.nodes = 1000, .memory = 1 << 20});
        EXPECT_TRUE(parseralone::written(*document) == parseralone::parse(html).items);
        EXPECT_TRUE(log.systemLines().empty()) << log.systemLines().front();
    }
    // The repeated attributes: the first of each name is kept, and the rest
    // of the tag is read as written.
    const auto repeated = HtmlDocument::parse("<a download download href=/f.zip>get</a>");
    const auto* link = repeated->tappableElements().at(0);
    EXPECT_EQ(link->attribute("href"), "/f.zip");
    EXPECT_EQ(link->attributes.size(), 2u);
}

// Comparing a document with the parser alone's tree as both are walked
// finds what comparing their writings finds: the first item that differs.
TEST(HtmlDocumentTest, ComparingAsTheTreesAreWalkedFindsTheFirstDifference) {
    struct Case {
        const char* document;
        const char* alone;
        bool same;
    } cases[] = {
        {"<p id=a>x</p><b>y</b>", "<p ID=a>x</p><!-- left out --><b>y</b><!---->", true},
        {"<p>a</p>", "<p>b</p>", false},
        {"<p>a</p>", "<div>a</div>", false},
        {"<p>a</p>", "<p><i>a</i></p>", false},
        {"<p id=a>x</p>", "<p id=b>x</p>", false},
        {"<p id=a>x</p>", "<p id=a class=c>x</p>", false},
        {"<p id=a class=c>x</p>", "<p class=c id=a>x</p>", false},
        {"<p>x</p>", "<p>x<b>y</b></p>", false},
        {"<p>x<b>y</b></p>", "<p>x</p>", false},
        {"<p>x</p>", "<p>x</p><p>y</p>", false},
        {"<title>t</title><p>x</p>", "<p>x</p>", false},
    };
    for (const auto& c : cases) {
        const auto document = HtmlDocument::parse(c.document);
        const std::string difference = parseralone::compared(c.alone, *document).difference;
        const auto alone = parseralone::parse(c.alone).items;
        EXPECT_EQ(difference, parseralone::firstDifference(parseralone::written(*document), alone))
            << c.document << " / " << c.alone;
        EXPECT_EQ(difference.empty(), c.same) << c.document << " / " << c.alone << ": " << difference;
    }
}

// Ordinary pages as large as they go within the bounds, to the node bound or
// the transport's cap, are the parser alone's tree node for node, and the
// reading logs nothing. Each family is a test of its own, so that they are
// read side by side.
class HtmlDocumentNearTheBoundsTest : public testing::TestWithParam<parseralone::NearTheBounds> {};

TEST_P(HtmlDocumentNearTheBoundsTest, OrdinaryPagesAreTheParsersTree) {
    const auto& family = GetParam();
    const std::string html = family.page();
    foundation::LogCapture log;
    const auto document = HtmlDocument::parse(html);
    const auto lines = log.systemLines();
    const auto alone = parseralone::compared(html, *document);
    const std::string size = std::to_string(alone.nodes) + " nodes, " + std::to_string(html.size()) + " bytes";
    ASSERT_TRUE(alone.within(HtmlDocument::Limits()) && html.size() <= parseralone::TransportCap)
        << family.what << ": " << size << ", depth " << alone.depth << ", " << alone.attributes << " attributes";
    // Near a bound: within a hundredth of the node bound or of the cap.
    ASSERT_TRUE(alone.nodes >= parseralone::NodeBound / 100 * 99 || html.size() >= parseralone::TransportCap / 100 * 99)
        << family.what << ": " << size;
    EXPECT_EQ(alone.difference, "") << family.what << " (" << size << ")";
    EXPECT_TRUE(lines.empty()) << family.what << " (" << size << "): " << lines.front();
}

INSTANTIATE_TEST_SUITE_P(FullSize, HtmlDocumentNearTheBoundsTest, testing::ValuesIn(parseralone::nearTheBounds()),
                         [](const testing::TestParamInfo<parseralone::NearTheBounds>& info) {
                             return std::string(info.param.name);
                         });

// The byte a log line says a page was cut at.
std::size_t cutAt(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        const std::size_t at = line.find(" at byte ");
        if (at != std::string::npos) return std::stoul(line.substr(at + 9));
    }
    return std::string::npos;
}

// A page past a bound is changed only from where it passes it: what comes
// before is the parser alone's tree, and a line in the log names the bound
// with its figure.
TEST(HtmlDocumentTest, APagePastABoundIsChangedFromWhereItPassesIt) {
    using Limits = HtmlDocument::Limits;
    struct Case {
        const char* what;
        std::string html;
        Limits limits;
        const char* line;  // in the log line
    } cases[] = {
        {"a tag of 65 attributes at the end",
         "<html><head><title>t</title></head>\n<body><p>x</p><b " + repeated("a#=v ", 65) + ">y</b>", Limits(),
         "those past 64 are left out"},
        {"600 nested divs", repeated("<div>", 600) + "deep" + repeated("</div>", 600) + "<p>after</p>", Limits(),
         "elements past 512 levels"},
        {"past the node bound", "<p id=first>x</p>" + repeated("<p>x</p>", 300000), Limits(),
         "past 500000 nodes"},
        {"past the step budget",
         "<p>before</p>" + repeated("<div>", 400) + repeated("</h2>", 4000) + "<p>after</p>",
         Limits{.steps = 200000, .stepsPerByte = 1}, "steps (200000 and 1 a byte)"},
        {"past the step budget in a text", repeated("<div>", 400) + "<b>" + std::string(100000, 'x'),
         Limits{.steps = 1000000, .stepsPerByte = 1}, "steps (1000000 and 1 a byte)"},
        {"a tag of many attributes past the step budget",
         "<p>x</p><b " + repeated("a#=1 ", 5000) + ">y</b>", Limits{.steps = 100000, .stepsPerByte = 1},
         "the rest is left out"},
    };
    for (const auto& c : cases) {
        foundation::LogCapture log;
        const auto document = HtmlDocument::parse(c.html, c.limits);
        const auto lines = log.systemLines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.what << ": " << lines[0];
        const std::size_t cut = cutAt(lines);
        const std::string read = cut == std::string::npos ? c.html : c.html.substr(0, cut);
        EXPECT_LT(read.size(), cut == std::string::npos ? c.html.size() + 1 : c.html.size()) << c.what;
        EXPECT_TRUE(parseralone::written(*document) == parseralone::taken(read, c.limits)) << c.what;
    }
}

// The parser reopening formatting elements (each a copy with its
// attributes) can build far more than the page holds: past the memory bound
// the parser is stopped where it got to, and the document is its tree as
// far as it got.
TEST(HtmlDocumentTest, AReadingPastTheMemoryBoundEndsWhereTheParserGotTo) {
    const std::string html =
        "<p id=first>x</p><p><a href=\"" + std::string(4096, 'h') + "\">x</p>" + repeated("<p id=p#>x", 20000);
    foundation::LogCapture log;
    const HtmlDocument::Limits limits{
        .memory = 16 << 20, .memoryPerByte = 0, .memoryPerNode = 0, .memoryPerAttribute = 0};
    const auto document = HtmlDocument::parse(html, limits);
    const auto lines = log.systemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("held more than 16 MB"), std::string::npos) << lines[0];
    const auto written = parseralone::written(*document);
    // The tree as far as the parser got: the start of its whole tree.
    std::size_t nodes = 0;
    for (const auto& item : written) nodes += item != ">";
    const auto whole = parseralone::taken(html, HtmlDocument::Limits{.nodes = nodes});
    EXPECT_GT(nodes, 1000u);
    EXPECT_LT(nodes, 20000u);
    EXPECT_NE(document->elementById("first"), nullptr);
    EXPECT_TRUE(written == whole);
}

// A page left unclosed nests every element in the one before. Elements that
// would open deeper than the bound are left out with what they hold; what
// comes after them is kept. (The parser's error records once copied the
// whole open-element stack per error, so ten thousand such elements took
// about a gigabyte; its tree building takes time quadratic in the nesting.)
TEST(HtmlDocumentTest, NestingIsCutAtTheBound) {
    const int bound = static_cast<int>(HtmlDocument::MaximumNesting);
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += open;
        html += "<span id=deepest>bottom</span>";
        for (int i = 0; i < depth; ++i) html += close;
        return html + "<p id=after>after</p><script>var after = 1;</script>";
    };
    // Three times the bound shows the cut; the parser's time grows with the
    // square of the nesting, so one case takes the size of a real bomb.
    const int many = 3 * bound;
    // The bound counts every element the page opens.
    struct Case {
        const char* what;
        std::string html;
        bool deepestKept;
    } cases[] = {
        {"divs within the bound", nested(bound - 4, "<div>", "</div>"), true},
        {"divs past the bound", nested(bound, "<div>", "</div>"), false},
        {"100,000 unclosed divs", nested(100000, "<div>", ""), false},
        {"spans", nested(many, "<span>", "</span>"), false},
        {"self-closed divs", nested(many, "<div/>", ""), false},

        {"tables and cells", nested(many, "<table><tr><td>", ""), false},
        // A span ends the SVG content around it: the parser puts it back
        // beside the outermost svg, within the bound.
        {"SVG groups", nested(many, "<svg><g>", ""), true},
        {"unclosed b", nested(many, "<b>", ""), false},
        // Elements that close the one before do not nest.
        {"paragraphs", nested(many, "<p>x", ""), true},
        {"list items", "<ul>" + nested(many, "<li>x", ""), true},
        {"self-closed SVG paths", "<svg>" + nested(many, "<path/>", ""), true},
        {"comments and scripts", nested(many, "<!-- <div> --><script>'<div>'</script>", ""), true},
    };
    for (const auto& c : cases) {
        auto document = HtmlDocument::parse(c.html);
        EXPECT_EQ(document->elementById("deepest") != nullptr, c.deepestKept) << c.what;
        if (c.deepestKept) continue;
        // What follows the cut part is kept when the page closes its elements.
        int depth = 0;
        std::vector<std::pair<const HtmlDocument::Node*, int>> stack{{&document->root(), 0}};
        while (!stack.empty()) {
            auto [node, level] = stack.back();
            stack.pop_back();
            depth = std::max(depth, level);
            for (const auto* child : node->children) stack.emplace_back(child, level + 1);
        }
        EXPECT_LE(depth, bound * 3) << c.what;
    }
    foundation::LogCapture log;
    const std::string pastTheBound = nested(bound, "<div>", "</div>");
    EXPECT_NE(HtmlDocument::parse(pastTheBound)->elementById("after"), nullptr);
    ASSERT_EQ(log.systemLines().size(), 1u);
    EXPECT_NE(log.systemLines()[0].find("page nested too deep"), std::string::npos) << log.systemLines()[0];
    EXPECT_EQ(HtmlDocument::parse(nested(bound, "<div>", "</div>"))->scripts().size(), 1u);
}

// How deep the tree goes and how many nodes it holds.
struct TreeSize {
    std::size_t depth = 0;
    std::size_t nodes = 0;
};

TreeSize treeSize(const HtmlDocument& document) {
    TreeSize size;
    std::vector<std::pair<const HtmlDocument::Node*, std::size_t>> stack{{&document.root(), 0}};
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        size.depth = std::max(size.depth, level);
        ++size.nodes;
        for (const auto* child : node->children) stack.emplace_back(child, level + 1);
    }
    return size;
}

// Whatever markup a page holds, the tree the parser builds from it stays
// within a few times the nesting bound, and its nodes grow no faster than
// the page: the parser reopens formatting elements that an enclosing end tag
// closed, clones them in the adoption agency, and adds elements of its own,
// and none of that may build a tree deeper or larger than the bounds.
TEST(HtmlDocumentTest, WhatAPageBuildsIsBoundedWhateverItsMarkup) {
    struct Case {
        const char* what;
        std::string unit;
        int count;
    } cases[] = {
        {"formatting reopened after </p>", "<p><b></p>x", 10000},
        {"formatting reopened after </div>", "<div><b>x</div>", 2000},
        {"distinct formatting reopened after </div>", "<div><b id=#>x</div>", 2000},
        {"distinct fonts reopened", "<p><font color=#>x</p>", 4000},
        {"many formatting kinds reopened", "<p><b><i><u><s><em><strong><tt><small>x</p>y", 2000},
        {"links adopted across blocks", "<a href=#><div>x</a>y</div>", 3000},
        {"misnested formatting", "<b id=#><i id=#>x</b>y</i>", 4000},
        {"adoption with a block per tag", "<a href=#><p>x<b>y</a>z</p>", 3000},
        {"nobr in nobr", "<nobr id=#>x<nobr>y", 4000},
        {"nested tables", "<table><tr><td><b id=#>x", 3000},
        {"tables closing cells", "<table><tr><td><b id=#></td></tr></table>x", 3000},
        {"templates", "<template><b id=#>x", 3000},
        {"select and options", "<select><option><b id=#>x", 3000},
        {"unclosed spans", "<span>x", 10000},
        {"formatting in SVG", "<svg><b id=#>x</svg>y", 3000},
        {"many attributes", "<b " + repeated("a#=1 ", 3000) + ">x</b>", 4},
        {"a giant text", std::string(200000, 'x'), 1},
        {"many comments", "<!-- c --><!---->", 10000},
        {"paragraphs", "<p>x</p>", 10000},
        // End tags the parser ignores or handles in its own way, each leaving
        // a div open.
        {"options", "<option><div></option>", 20000},
        {"option groups", "<optgroup><div></optgroup>", 20000},
        {"forms", "<form><div></form>", 20000},
        {"cells outside a table", "<td><div></td>", 20000},
        {"rows and sections outside a table", "<tr><tbody><div></tbody></tr>", 20000},
        {"captions", "<caption><div></caption>", 20000},
        {"dialogs", "<dialog><div></dialog>", 20000},
        {"bodies and documents", "<div></body></html>", 20000},
        {"selects", "<select><div></select>", 20000},
        {"unknown elements", "<x-a><div></x-a>", 20000},
        {"divs in a template", "<template><div></template>", 20000},
        {"divs in a table", "<table><div></table>", 20000},
        {"divs in SVG", "<svg><div></svg>", 20000},
        {"script escapes", "<script><!--" + repeated("<-", 1000), 100},
    };
    // The texts of the deepest elements are one level below them. (The
    // node and memory bounds are scaled down, so that the pages reach them
    // at a size that reads fast.)
    const std::size_t depthBound = HtmlDocument::MaximumNesting + 1;
    const HtmlDocument::Limits limits{.nodes = 10000, .memory = 16 << 20};
    for (const auto& c : cases) {
        const std::string once = repeated(c.unit, c.count);
        const std::string twice = repeated(c.unit, 2 * c.count);
        const TreeSize small = treeSize(*HtmlDocument::parse(once, limits));
        const TreeSize large = treeSize(*HtmlDocument::parse(twice, limits));
        EXPECT_LE(large.depth, depthBound) << c.what;
        EXPECT_LE(large.nodes, limits.nodes + 1) << c.what;
        EXPECT_LE(large.nodes, 8 * twice.size() + 64) << c.what;
        // Doubling the page at most doubles what it builds.
        EXPECT_LE(large.nodes, 2 * small.nodes + small.nodes / 8 + 64) << c.what;
    }
}

// Cutting keeps the lines of what follows, so a script's line is still where
// the page has it.
TEST(HtmlDocumentTest, ScriptLinesAfterACutAreThoseOfThePage) {
    std::string html;
    for (std::size_t i = 0; i < HtmlDocument::MaximumNesting + 10; ++i) html += "<div>\n";
    for (std::size_t i = 0; i < HtmlDocument::MaximumNesting + 10; ++i) html += "</div>";
    html += "\n<script>var x;</script>";
    auto document = HtmlDocument::parse(html);
    ASSERT_EQ(document->scripts().size(), 1u);
    EXPECT_EQ(document->scripts()[0].line, static_cast<int>(HtmlDocument::MaximumNesting) + 12);
}

}  // namespace
