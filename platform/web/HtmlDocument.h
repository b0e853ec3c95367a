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
        std::size_t slot = 0;  // where the document keeps it (see nodes_)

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

    // A page is read exactly as the HTML parser reads it whenever the tree
    // the parser builds stays within the bounds below. A page that would pass
    // one is changed from where it would, and the document then stays within
    // them whatever the page holds; a line in the system log says which bound
    // cut it.

    // The deepest an element opens: 512 elements nested (html and body
    // counted), as browsers bound their trees. Elements that would open
    // deeper are left out of the page, with everything inside them; what
    // follows them is kept. The document's tree is at most one level deeper
    // (the texts of the deepest elements).
    static constexpr std::size_t MaximumNesting = 512;

    // The most formatting elements (a, b, i, font...) that a page past a
    // bound may keep open, or closed but to be reopened by the parser: a
    // formatting start tag past it is left out (the text it holds is kept),
    // so that such a page cannot make the parser rebuild a long list of them
    // before every token.
    static constexpr std::size_t MaximumFormatting = 32;

    // The most attributes an element keeps (a name repeated in a tag counts
    // once, the first one kept); those past it are left out.
    static constexpr std::size_t MaximumAttributes = 64;

    // The most nodes a page may build (elements, texts and comments), far
    // above what real pages build. The page ends where the parser would
    // build the node past it.
    static constexpr std::size_t MaximumNodes = 500000;

    // The bounds a page is read within.
    struct Limits {
        std::size_t nesting = MaximumNesting;
        std::size_t formatting = MaximumFormatting;
        std::size_t attributes = MaximumAttributes;
        std::size_t nodes = MaximumNodes;
    };

    // Parse HTML text: broken markup is repaired as the HTML parser repairs
    // it (as browsers do), and the page is kept within the bounds above, or
    // those given. Reading takes time linear in the page's length.
    static std::shared_ptr<HtmlDocument> parse(std::string_view html) { return parse(html, Limits()); }
    static std::shared_ptr<HtmlDocument> parse(std::string_view html, const Limits& limits);

    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const Node& root() const { return *root_; }

    // The text of the first title element, white space stripped and collapsed
    // ("" without one).
    std::string title() const;
    // Set the title element's text (one is added to the head when missing).
    void setTitle(const std::string& title);

    // Whether `node` is one of this document's nodes (not one taken out and
    // freed); it is not read.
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

    // Every node of the document, flat, so no depth limits teardown; a node
    // knows its slot, so that one taken out is freed at once.
    std::vector<std::unique_ptr<Node>> nodes_;
    std::function<void(const Node&)> removalObserver_;
    Node* root_ = nullptr;
    std::vector<Script> scripts_;
};

}  // namespace web
