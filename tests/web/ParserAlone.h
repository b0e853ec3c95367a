// The tree the HTML parser builds from a page on its own, written out in
// document order beside a document's, so that the two can be compared node
// for node: "<name a=v" for an element with its attributes, "\"text" for a
// text, ">" where an element ends. Comments are neither written nor counted
// (the document does not keep them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

#include "platform/net/URLRequest.h"
#include "platform/web/HtmlDocument.h"

namespace parseralone {

// The size of a tree against the bounds.
struct Size {
    std::size_t depth = 0;       // of the deepest element, html being 1
    std::size_t nodes = 0;       // elements and texts
    std::size_t attributes = 0;  // the most of one element

    bool within(const web::HtmlDocument::Limits& limits) const {
        return depth <= limits.nesting && nodes <= limits.nodes && attributes <= limits.attributes;
    }
};

struct Writing : Size {
    std::vector<std::string> items;
};

inline std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

inline std::string nameOf(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return lower(std::string(piece.data, piece.length));
}

inline void write(const GumboNode* node, std::size_t level, Writing& out) {
    switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& element = node->v.element;
            ++out.nodes;
            out.depth = std::max(out.depth, level);
            out.attributes = std::max<std::size_t>(out.attributes, element.attributes.length);
            std::string item = "<" + nameOf(element);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                item += " " + lower(attribute->name) + "=" + attribute->value;
            }
            out.items.push_back(std::move(item));
            for (unsigned i = 0; i < element.children.length; ++i)
                write(static_cast<const GumboNode*>(element.children.data[i]), level + 1, out);
            out.items.emplace_back(">");
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            ++out.nodes;
            out.items.push_back("\"" + std::string(node->v.text.text));
            break;
        default:  // a comment, which the document does not keep
            break;
    }
}

// The parser alone on `html`: its default options (its own allocator, its
// error records kept), no bounds.
inline Writing parse(std::string_view html) {
    const GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    Writing out;
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) write(static_cast<const GumboNode*>(top.data[i]), 1, out);
    gumbo_destroy_output(&options, output);
    return out;
}

// The tree written as the document takes it within bounds: comments left
// out, elements deeper than the nesting bound left out with what they hold,
// the first nodes up to the node bound in document order, the first
// attributes of an element up to the attribute bound.
struct Taking {
    const web::HtmlDocument::Limits& limits;
    std::vector<std::string> items;
    std::size_t nodes = 0;
    bool full = false;
};

inline void take(const GumboNode* node, std::size_t level, Taking& out) {
    if (out.full) return;
    const bool element = node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    const bool text = node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA ||
                      node->type == GUMBO_NODE_WHITESPACE;
    if (!element && !text) return;
    if (element && level > out.limits.nesting) return;
    if (++out.nodes > out.limits.nodes) {
        out.full = true;
        return;
    }
    if (text) {
        out.items.push_back("\"" + std::string(node->v.text.text));
        return;
    }
    const GumboElement& e = node->v.element;
    std::string item = "<" + nameOf(e);
    for (unsigned i = 0; i < e.attributes.length && i < out.limits.attributes; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        item += " " + lower(attribute->name) + "=" + attribute->value;
    }
    out.items.push_back(std::move(item));
    for (unsigned i = 0; i < e.children.length; ++i) take(static_cast<const GumboNode*>(e.children.data[i]), level + 1, out);
    out.items.emplace_back(">");
}

// The parser alone's tree of `html`, taken within `limits` as above.
inline std::vector<std::string> taken(std::string_view html, const web::HtmlDocument::Limits& limits) {
    const GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    Taking out{limits, {}};
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) take(static_cast<const GumboNode*>(top.data[i]), 1, out);
    gumbo_destroy_output(&options, output);
    return out.items;
}

inline void write(const web::HtmlDocument::Node& node, std::vector<std::string>& items) {
    if (!node.isElement()) {
        items.push_back("\"" + node.text);
        return;
    }
    std::string item = "<" + node.tag;
    for (const auto& [name, value] : node.attributes) item += " " + name + "=" + value;
    items.push_back(std::move(item));
    for (const auto* child : node.children) write(*child, items);
    items.emplace_back(">");
}

// A document written out the same way.
inline std::vector<std::string> written(const web::HtmlDocument& document) {
    std::vector<std::string> items;
    for (const auto* child : document.root().children) write(*child, items);
    return items;
}

// The parser alone's tree of a page and a document compared as they are
// walked, node for node in document order, without writing either out: for
// pages of hundreds of thousands of nodes, where the writings would be
// vectors of as many strings.
struct Comparison : Size {
    // Where the writings first differ, as firstDifference says it.
    std::string difference;
};

class Comparing {
public:
    explicit Comparing(Comparison& out) : out_(out) {}

    // The size of the parser's tree below `node`, at `level`.
    void measure(const GumboNode* node, std::size_t level) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
            ++out_.nodes;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& element = node->v.element;
            ++out_.nodes;
            out_.depth = std::max(out_.depth, level);
            out_.attributes = std::max<std::size_t>(out_.attributes, element.attributes.length);
            for (unsigned i = 0; i < element.children.length; ++i)
                measure(static_cast<const GumboNode*>(element.children.data[i]), level + 1);
        }
    }

    // Whether the parser's nodes `alone` (comments left out) and the
    // document's `nodes` are the same, each with what it holds; `end` is
    // what each writing has after the last of them.
    bool same(const GumboVector& alone, const std::vector<web::HtmlDocument::Node*>& nodes, const char* end) {
        std::size_t next = 0;
        for (unsigned i = 0; i < alone.length; ++i) {
            const auto* node = static_cast<const GumboNode*>(alone.data[i]);
            if (!kept(node)) continue;
            if (next == nodes.size()) return differ(end, itemOf(node));
            if (!same(node, *nodes[next++])) return false;
        }
        if (next < nodes.size()) return differ(itemOf(*nodes[next]), end);
        return true;
    }

private:
    static bool kept(const GumboNode* node) {
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE ||
               node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE;
    }

    static bool isElement(const GumboNode* node) {
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    }

    // The items of the two writings, for a difference.
    static std::string itemOf(const GumboNode* node) {
        if (!isElement(node)) return "\"" + std::string(node->v.text.text);
        std::string item = "<" + nameOf(node->v.element);
        for (unsigned i = 0; i < node->v.element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(node->v.element.attributes.data[i]);
            item += " " + lower(attribute->name) + "=" + attribute->value;
        }
        return item;
    }

    static std::string itemOf(const web::HtmlDocument::Node& node) {
        if (!node.isElement()) return "\"" + node.text;
        std::string item = "<" + node.tag;
        for (const auto& [name, value] : node.attributes) item += " " + name + "=" + value;
        return item;
    }

    static bool sameName(std::string_view alone, std::string_view document) {
        if (alone.size() != document.size()) return false;
        for (std::size_t i = 0; i < alone.size(); ++i) {
            const char c = alone[i] >= 'A' && alone[i] <= 'Z' ? static_cast<char>(alone[i] - 'A' + 'a') : alone[i];
            if (c != document[i]) return false;
        }
        return true;
    }

    bool same(const GumboNode* alone, const web::HtmlDocument::Node& node) {
        if (!isElement(alone)) {
            if (node.isElement() || std::string_view(alone->v.text.text) != node.text)
                return differ(itemOf(node), itemOf(alone));
            ++item_;
            return true;
        }
        const GumboElement& element = alone->v.element;
        bool equal = node.isElement() && node.tag == nameOf(element) &&
                     node.attributes.size() == element.attributes.length;
        for (unsigned i = 0; equal && i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            equal = sameName(attribute->name, node.attributes[i].first) &&
                    attribute->value == node.attributes[i].second;
        }
        if (!equal) return differ(itemOf(node), itemOf(alone));
        ++item_;
        if (!same(element.children, node.children, ">")) return false;
        ++item_;  // the element's end
        return true;
    }

    bool differ(const std::string& document, const std::string& alone) {
        out_.difference = "item " + std::to_string(item_) + ": document " + document.substr(0, 80) +
                          " / parser alone " + alone.substr(0, 80);
        return false;
    }

    Comparison& out_;
    std::size_t item_ = 0;  // the index in the writings of the item the walk is at
};

// The parser alone (as `parse` above) on `html`, compared with `document`.
inline Comparison compared(std::string_view html, const web::HtmlDocument& document) {
    const GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    Comparison out;
    Comparing walk(out);
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) walk.measure(static_cast<const GumboNode*>(top.data[i]), 1);
    walk.same(top, document.root().children, "end");
    gumbo_destroy_output(&options, output);
    return out;
}

// Pages for comparing, made of a unit repeated: "#" in the unit stands for
// the repetition's number, so that elements differ in their attributes.
inline std::string numbered(const std::string& unit, std::size_t number) {
    std::string piece = unit;
    const std::string digits = std::to_string(number);
    for (std::size_t at = piece.find('#'); at != std::string::npos; at = piece.find('#', at + digits.size()))
        piece.replace(at, 1, digits);
    return piece;
}

inline std::string repeated(const std::string& unit, std::size_t count) {
    std::string html;
    for (std::size_t i = 0; i < count; ++i) html += numbered(unit, i);
    return html;
}

// Where two writings first differ, for a failure message: the item's index,
// and the start of each item there ("end" past the last); empty if nowhere.
inline std::string firstDifference(const std::vector<std::string>& document, const std::vector<std::string>& alone) {
    std::size_t i = 0;
    while (i < document.size() && i < alone.size() && document[i] == alone[i]) ++i;
    if (i == document.size() && i == alone.size()) return "";
    auto at = [i](const std::vector<std::string>& items) { return i < items.size() ? items[i].substr(0, 80) : "end"; };
    return "item " + std::to_string(i) + ": document " + at(document) + " / parser alone " + at(alone);
}

// Ordinary pages near the bounds at full size: each family as large as it
// goes within them, to the node bound or the transport's cap (16 MiB),
// whichever it reaches first. Every page builds html, head and body (three
// nodes); the counts follow from the nodes one unit builds.
constexpr std::size_t TransportCap = net::URLRequest::DefaultMaximumResponseLength;
constexpr std::size_t NodeBound = web::HtmlDocument::MaximumNodes;

// A shop's card: div, a and its text, span and its text, p and its text.
inline const std::string ShopCard =
    R"x(<div class="card"><a href="/item/#" onclick="go(#)">Item #</a><span>price</span><p>Description of item # with some words</p></div>)x";
constexpr std::size_t ShopCardNodes = 7;

// An inline script of 2.6 MB that writes markup: a script element and its
// text.
inline std::string longScript() {
    return "<script>var s = [" + repeated("'<div class=\"x#\"><p>cell #</p></div>',", 60000) + "''];</script>";
}

// `unit` repeated as often as it fits in the transport's cap after `before`
// and before `after`.
inline std::string toTheCap(const std::string& before, const std::string& unit, const std::string& after) {
    std::string html = before;
    for (std::size_t i = 0;; ++i) {
        const std::string piece = numbered(unit, i);
        if (html.size() + piece.size() + after.size() > TransportCap) break;
        html += piece;
    }
    return html + after;
}

struct NearTheBounds {
    const char* name;  // a word for the family
    const char* what;
    std::string (*page)();
};

// A test of a family is known by its word.
inline void PrintTo(const NearTheBounds& family, std::ostream* out) { *out << family.name; }

inline const std::vector<NearTheBounds>& nearTheBounds() {
    static const std::vector<NearTheBounds> pages = {
        {"ShopCards", "shop cards to the node bound",
         // 71,428 cards: 499,999 nodes.
         [] { return "<html><body>" + repeated(ShopCard, (NodeBound - 3) / ShopCardNodes); }},
        {"Paragraphs", "<p>a</p> to the node bound, and a last text",
         // Two nodes a paragraph, and the text after them: 500,000 nodes.
         [] { return repeated("<p>a</p>", (NodeBound - 4) / 2) + "end"; }},
        {"OneInFiftyOf64Attributes", "one element in fifty of 64 attributes, to the node bound",
         // A hundred nodes a unit: 4,999 units, then 48 more i (499,999).
         [] {
             const std::string unit = repeated("<i>x</i>", 49) + "<b " + repeated("a#=v ", 64) + ">y</b>";
             const std::size_t units = (NodeBound - 3) / 100;
             return repeated(unit, units) + repeated("<i>x</i>", (NodeBound - 3 - 100 * units) / 2);
         }},
        {"All64Attributes", "elements of 64 attributes to the transport's cap",
         [] { return toTheCap("", "<b " + repeated("a#=1 ", 64) + ">x</b>", ""); }},
        {"All64ValuelessAttributes", "elements of 64 attributes without values to the transport's cap",
         // Some 120 bytes the parser holds an attribute, 30 a byte of the
         // page: past what the page's bytes and nodes alone allow it.
         [] { return toTheCap("", "<b " + repeated("a# ", 64) + ">x</b>", ""); }},
        {"LongTitlesAndTexts", "paragraphs with 127-character titles and texts, to the transport's cap",
         [] {
             const std::string text127(127, 't');
             return toTheCap("", "<p title=\"" + text127 + "\">" + text127 + "</p>", "");
         }},
        {"SourceListing", "source listing to the node bound",
         // pre, span and its text, a blank, a and its text, a text, em and
         // its text, and the rest of the line: ten nodes a line.
         [] {
             const std::string line =
                 "<pre><span class=\"k\">int</span> <a href=\"#l#\">value#</a> = compute(<em>#</em>); // line #\n</pre>";
             return repeated(line, (NodeBound - 3) / 10);
         }},
        {"OneText", "one text to the transport's cap",
         [] { return toTheCap("<html><body><p>", "word # of a long text, ", "</p></body></html>"); }},
        {"OneAttributeValue", "one attribute value to the transport's cap",
         [] {
             const std::string before = "<html><body><p><a href=\"data:text/plain,";
             const std::string after = "\">a link</a></p></body></html>";
             return before + std::string(TransportCap - before.size() - after.size(), 'h') + after;
         }},
        {"ScriptThenParagraphs", "a 2.6 MB script in the head, then paragraphs with links to the node bound",
         // The script and its text in the head; five nodes a paragraph: p
         // and its text, a and its text, the text after.
         [] {
             const std::string paragraph = "<p>Paragraph # with <a href=\"/p#\">a link</a>.</p>";
             return "<html><head>" + longScript() + "</head><body>" + repeated(paragraph, (NodeBound - 5) / 5);
         }},
    };
    return pages;
}

}  // namespace parseralone
