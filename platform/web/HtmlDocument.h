// The document of a loaded page: its HTML parsed with gumbo into a small tree
// of elements and texts that the page's scripts can read and change. It knows
// what the web view needs of a page: the title, the scripts in document order,
// elements by id with their text, the links and buttons a person can tap, and
// the text the page shows.
//
// Nodes live as long as the document or until they are taken out of the
// tree (when an ancestor's text is replaced): a node taken out is freed with
// everything below it, once the document's removal observer has been told.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

class HtmlDocument {
public:
    struct Node {
        enum class Kind { Element, Text };
        Kind kind = Kind::Element;
        std::string tag;  // an element's name, lower case
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text;  // a text node's text
        std::vector<Node*> children;
        Node* parent = nullptr;
        int line = 0;  // source line where the node starts (0 for inserted nodes)
        bool live = false;  // in the document, not taken out
        std::size_t slot = 0;  // where the document keeps it (see made_), kRead for a node read from the page

        bool isElement() const { return kind == Kind::Element; }
        std::optional<std::string> attribute(std::string_view name) const;
    };

    // A script of the page, in document order: an external one has `src` (as
    // written), an inline one its text.
    struct Script {
        std::optional<std::string> src;
        std::string text;
        int line = 1;
    };

    // A page is read exactly as the HTML parser (gumbo, with its default
    // options) reads it whenever what the parser does with it stays within
    // the bounds below. A page that passes one is changed from where it
    // passes it, and only from there: what comes before is the parser's own
    // tree. A line in the system log names the bound and its figure. Which
    // bounds a page passes depends on the page and the bounds alone, never
    // on the machine, its load or a clock.

    // The deepest an element opens: 512 elements nested (html and body
    // counted), as browsers bound their trees. Elements deeper are left out
    // of the document, with everything inside them; what follows them is
    // kept. The document's tree is at most one level deeper (the texts of
    // the deepest elements).
    static constexpr std::size_t MaximumNesting = 512;

    // The most attributes an element keeps (a name repeated in a tag counts
    // once, the first one kept); those past it are left out.
    static constexpr std::size_t MaximumAttributes = 64;

    // The most nodes a document holds (elements and texts; comments are not
    // kept, and the parser may build twice as many nodes, comments
    // included), far above what real pages build. Past it, the document is
    // the parser's tree up to that many nodes in document order, as it stood
    // when the parser had built them (and at most an eighth more): markup
    // after that point that moves nodes already built (the adoption agency,
    // foster parenting out of a table) is not read.
    static constexpr std::size_t MaximumNodes = 500000;

    // The steps the parser may take walking its stack of open elements and
    // its list of formatting elements for one page, as the page pass counts
    // them: ParserSteps and ParserStepsPerByte for each byte of the page.
    // Ordinary pages take under 4 a byte and under 16 million in all (519
    // documentation pages of up to 8 MB and 450,000 nodes); 400 divs open
    // and 60,000 end tags the parser ignores below them, 300 KB, take 24
    // million. A page that would pass the budget ends at the token that
    // passes it.
    static constexpr std::size_t ParserSteps = 32'000'000;
    static constexpr std::size_t ParserStepsPerByte = 16;

    // The memory the parser may hold for one page: ParserMemory, and
    // ParserMemoryPerByte for each byte of the page, ParserMemoryPerNode for
    // each node of the node bound and ParserMemoryPerAttribute for each
    // attribute the page's start tags write. Ordinary pages take 140 to 270
    // bytes a node, their texts and attribute values copied once; a page at
    // the node bound, some 130 MB. An attribute takes 45 to 130 bytes
    // besides its name and value (a page of nothing but tags of 64 short
    // attributes, `<b a b c ...>`, some 45 bytes a byte of the page, 750 MB
    // at 16 MB). The parser reopening formatting elements (each a copy with
    // its attributes) can take far more: a run that passes the bound is
    // stopped where it got to.
    static constexpr std::size_t ParserMemory = std::size_t{64} << 20;
    static constexpr std::size_t ParserMemoryPerByte = 8;
    static constexpr std::size_t ParserMemoryPerNode = 512;
    static constexpr std::size_t ParserMemoryPerAttribute = 160;

    // The bounds a page is read within.
    struct Limits {
        std::size_t nesting = MaximumNesting;
        std::size_t attributes = MaximumAttributes;
        std::size_t nodes = MaximumNodes;
        std::size_t steps = ParserSteps;
        std::size_t stepsPerByte = ParserStepsPerByte;
        std::size_t memory = ParserMemory;
        std::size_t memoryPerByte = ParserMemoryPerByte;
        std::size_t memoryPerNode = ParserMemoryPerNode;
        std::size_t memoryPerAttribute = ParserMemoryPerAttribute;

        std::size_t stepBudget(std::size_t bytes) const { return steps + stepsPerByte * bytes; }
        std::size_t memoryBudget(std::size_t bytes, std::size_t attributes) const {
            return memory + memoryPerByte * bytes + memoryPerNode * nodes + memoryPerAttribute * attributes;
        }
    };

    // Parse HTML text: broken markup is repaired as the HTML parser repairs
    // it (as browsers do), and the page is kept within the bounds above, or
    // those given. Reading takes time and memory linear in the page's length.
    static std::shared_ptr<HtmlDocument> parse(std::string_view html) { return parse(html, Limits()); }
    static std::shared_ptr<HtmlDocument> parse(std::string_view html, const Limits& limits);

    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const Node& root() const { return *root_; }

    // The text of the first title element, white space stripped and collapsed
    // ("" without one).
    std::string title() const;
    // Set the title element's text (one is added to the head when missing).
    void setTitle(const std::string& title);

    // Whether `node` is one of this document's nodes (not one taken out and
    // freed); it is read only when it is in the document's own memory.
    bool contains(const Node* node) const;

    // The first element in the tree with this id, or null.
    Node* elementById(std::string_view id) const;

    // The scripts found when the page was parsed (those of a script language
    // only), in document order.
    const std::vector<Script>& scripts() const { return scripts_; }

    // The elements a tap acts on, in document order: links (a with href) and
    // elements with an onclick handler.
    std::vector<Node*> tappableElements() const;

    // The most bytes of text one join over the tree gives: the text below a
    // node, the title, what the page shows. It is the longest string the
    // page's scripts and native code pass in one piece (8 Mi UTF-16 units),
    // as UTF-8. A join stops there; a page's scripts that ask for a longer
    // text are refused before it is joined (see textBytes).
    static constexpr std::size_t MaximumJoinBytes = std::size_t{24} << 20;

    // Every text below `node`, in order (at most MaximumJoinBytes of it, cut
    // at a character).
    static std::string textContent(const Node& node);
    // How many bytes every text below `node` holds, without joining them.
    static std::size_t textBytes(const Node& node);
    // The text below `node` with its white space collapsed and trimmed.
    static std::string collapsedText(const Node& node);
    // Replace the children of `element` by one text. The children taken out
    // are freed, with everything below them.
    void setTextContent(Node& element, const std::string& text);
    // Told of each element about to be freed (before it is), so that what
    // refers to it can let go.
    void setRemovalObserver(std::function<void(const Node& element)> observer) {
        removalObserver_ = std::move(observer);
    }

    // What the page shows, one line per block (paragraph, heading, list item,
    // line break...), without scripts, styles and the head. A line is a row of
    // runs: plain text, or the whole text of a tappable element (`element` set).
    struct TextRun {
        std::string text;
        Node* element = nullptr;
    };
    using Line = std::vector<TextRun>;
    // At most MaximumJoinBytes of text in all; the page is cut there.
    std::vector<Line> visibleLines() const;
    // The same as text: runs joined by a blank, lines by a line break.
    std::string visibleText() const;

private:
    HtmlDocument() = default;
    Node* newNode(Node::Kind kind);

    // Free `node` and everything below it (already out of the tree).
    void freeSubtree(Node* node);

    // The nodes read from the page, in blocks of twice the nodes of the one
    // before, from kFirstInBlock to a huge page's worth, so that building a
    // page's tree takes a few allocations rather than one a node, and no
    // depth limits teardown. One taken out is freed (reset: its texts and
    // lists let go), and its place is not used again, so that what still
    // points there finds it gone.
    static constexpr std::size_t kRead = static_cast<std::size_t>(-1);
    static constexpr std::size_t kFirstInBlock = 64;
    struct Block {
        Node* nodes = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;
        bool huge = false;  // a huge page's chunk (see HugeChunk.h)
    };
    std::vector<Block> blocks_;
    Node* readNode(Node::Kind kind);
    // The nodes made since (texts set, a title added), each on its own; a
    // node knows its slot, so that one taken out is freed at once.
    std::vector<std::unique_ptr<Node>> made_;
    std::function<void(const Node&)> removalObserver_;
    Node* root_ = nullptr;
    std::vector<Script> scripts_;
};

}  // namespace web
