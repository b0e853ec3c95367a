#include "platform/web/HtmlDocument.h"

#include <time.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <gumbo.h>

#include "platform/foundation/Log.h"

namespace web {

namespace {

using Node = HtmlDocument::Node;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isAsciiSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return lower(std::string(piece.data, piece.length));
}

// Preorder walk of the tree under `start` (itself included) without recursion;
// `visit` answers whether to go below the node.
template <typename Visit>
void walk(const Node* start, Visit visit) {
    std::vector<const Node*> stack{start};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (!visit(node)) continue;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
}

bool isScriptLanguage(const std::optional<std::string>& type) {
    if (!type) return true;
    std::string value = lower(collapseWhitespace(*type));
    static const char* const kTypes[] = {"",
                                         "text/javascript",
                                         "application/javascript",
                                         "application/x-javascript",
                                         "text/ecmascript",
                                         "application/ecmascript",
                                         "text/jscript"};
    return std::find(std::begin(kTypes), std::end(kTypes), value) != std::end(kTypes);
}

// A set of tag names, looked up by the parser's own number for the name (one
// perfect hash), with the few names it has no number for kept aside.
class NameSet {
public:
    NameSet(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            const GumboTag tag = number(name);
            if (tag == GUMBO_TAG_UNKNOWN) {
                others_.push_back(name);
            } else {
                tags_.set(tag);
            }
        }
    }

    std::size_t count(std::string_view name) const {
        const GumboTag tag = number(name);
        if (tag != GUMBO_TAG_UNKNOWN) return tags_.test(tag) ? 1 : 0;
        return std::find(others_.begin(), others_.end(), name) != others_.end() ? 1 : 0;
    }

private:
    static GumboTag number(std::string_view name) {
        return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    }

    std::bitset<GUMBO_TAG_LAST + 1> tags_;
    std::vector<std::string_view> others_;
};

bool isBlock(const std::string& tag) {
    static const NameSet set = {
        "address", "article", "aside", "blockquote", "body", "dd", "div", "dl", "dt", "fieldset",
        "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
        "hr", "html", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tr", "ul"};
    return set.count(tag) > 0;
}

bool isHidden(const std::string& tag) {
    return tag == "head" || tag == "script" || tag == "style" || tag == "title" || tag == "template" ||
           tag == "noscript";
}

// ---- the bounds of what a page builds -------------------------------------
//
// A page is read by the HTML parser alone, watched, and its tree is the
// document whenever it stays within the bounds: no element deeper than the
// nesting bound, no more nodes than the node bound (elements, texts and
// comments, as the parser builds them), no element with more attributes than
// the attribute bound. Only a page that would pass a bound is changed, and
// then by the pass below.
//
// The parser's costs grow past the page's length in a few ways. Its tree
// building walks the stack of open elements for many tokens (is a p open in
// button scope? which element does this end tag close?), so a page nesting n
// elements costs it n^2 steps: 100,000 unclosed divs take minutes, and 500
// open spans followed by a million end tags it ignores take seconds. It
// reopens formatting elements (b, i, a, font...) that an end tag closed
// around them: before each text and most start tags it clones every entry of
// its list of active formatting elements that is no longer open, so with n
// such entries every token builds n nodes. It compares each attribute of a
// tag with those before it.
//
// So the parser runs under a watch (WatchedParse): every block it takes
// comes from the watch, which stops it (a jump out of the parser; its blocks
// are freed by the watch) once it has built a few times the nesting bound
// deep, more nodes than the node bound allows, more memory than the page can
// need, or more processor time than a page of that length needs. A page
// stopped at the node bound keeps the tree built so far (the page ends
// there); a page stopped otherwise is read as the pass leaves it.
//
// The pass follows the page's tags with the tokenizer's rules and a model of
// the tree builder, and rewrites the page:
// - every element that would open deeper than the nesting bound is removed,
//   with all it holds (the model closes an element only where the parser
//   surely does, so it never thinks the page shallower than it is);
// - end tags the parser would ignore are left out, so the parser no longer
//   walks its stack for them, and attributes repeated in a tag (the parser
//   keeps the first) or past the attribute bound are left out;
// - a formatting element is left out (its start tag only) while
//   MaximumFormatting others are open, and one that an enclosing tag closes
//   is closed by its own end tag first, so that the parser's list of
//   elements to reopen stays within that many;
// - the page ends where the nodes the parser could build (each token's own,
//   those it adds around it, those it may reopen) would pass the node bound.
// The pass also counts the steps the parser would take walking its stack;
// a page where they pass kParserSteps is read as the pass leaves it without
// the parser reading it alone first (it would take seconds).
//
// Whatever the parser then builds is taken within the bounds: elements
// deeper than the nesting bound are left out with what they hold, and the
// page ends at the node bound. So the document never holds an element deeper
// than the nesting bound (a text one level below it) nor more nodes than the
// node bound, and reading a page takes time linear in its length: the pass
// is one pass over it, with constant work per token; the parser runs at most
// twice, each run within its watch.

enum class Space { Html, Svg, Math };

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const NameSet& voidElements() {
    static const NameSet set = {"area",  "base",   "basefont", "bgsound", "br",    "col",  "embed",
                                "frame", "hr",     "image",    "img",     "input", "keygen", "link",
                                "meta",  "param",  "source",   "track",   "wbr"};
    return set;
}

// Elements the tree builder keeps on its list of active formatting elements.
const NameSet& formattingElements() {
    static const NameSet set = {"a", "b", "big", "code", "em", "font", "i",
                                "nobr", "s", "small", "strike", "strong", "tt", "u"};
    return set;
}

// Elements the tree builder treats as special: an end tag of another name
// does not close anything past them.
const NameSet& specialElements() {
    static const NameSet set = {
        "address", "applet",   "area",     "article",  "aside",   "base",     "basefont", "bgsound",
        "blockquote", "body",  "br",       "button",   "caption", "center",   "col",      "colgroup",
        "dd",      "details",  "dir",      "div",      "dl",      "dt",       "embed",    "fieldset",
        "figcaption", "figure", "footer",  "form",     "frame",   "frameset", "h1",       "h2",
        "h3",      "h4",       "h5",       "h6",       "head",    "header",   "hgroup",   "hr",
        "html",    "iframe",   "img",      "input",    "isindex", "li",       "link",     "listing",
        "main",    "marquee",  "menu",     "meta",     "nav",     "noembed",  "noframes", "noscript",
        "object",  "ol",       "p",        "param",    "plaintext", "pre",    "script",   "section",
        "select",  "source",   "style",    "summary",  "table",   "tbody",    "td",       "template",
        "textarea", "tfoot",   "th",       "thead",    "title",   "tr",       "track",    "ul",
        "wbr",     "xmp"};
    return set;
}

// End tags that, in a page's body, close the element of their name when it
// is in scope, with everything opened after it, and are ignored otherwise.
const NameSet& scopedEndTags() {
    static const NameSet set = {
        "address", "applet", "article", "aside", "blockquote", "button", "center", "dd", "details",
        "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
        "listing", "main", "marquee", "menu", "nav", "object", "ol", "pre", "section", "summary", "ul"};
    return set;
}

// The parts of a table: start tags the parser ignores outside a table (or a
// template), end tags that close their element when it is in table scope.
const NameSet& tableParts() {
    static const NameSet set = {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"};
    return set;
}

// Start tags that close an open p first.
const NameSet& closesParagraph() {
    static const NameSet set = {
        "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
        "dd", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
        "h6", "header", "hgroup", "hr", "li", "listing", "main", "menu", "nav", "ol", "p", "plaintext",
        "pre", "section", "summary", "table", "ul", "xmp"};
    return set;
}

// Start tags that end foreign (SVG, MathML) content.
const NameSet& leavesForeignContent() {
    static const NameSet set = {"b",  "big", "blockquote", "body", "br", "center", "code", "dd",   "div",
                                "dl", "dt",  "em",  "embed",  "font", "h1", "h2", "h3",    "h4",   "h5",
                                "h6", "head", "hr", "i",     "img",  "li", "listing", "menu", "meta",
                                "nobr", "ol", "p",  "pre",   "ruby", "s",  "small", "span", "strong",
                                "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};
    return set;
}

bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool isIntegrationPoint(Space space, std::string_view name) {
    if (space == Space::Svg) return name == "foreignobject" || name == "desc" || name == "title";
    if (space == Space::Math)
        return name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext" ||
               name == "annotation-xml";
    return false;
}

// The element a start tag on top of `top` implicitly closes first, by the
// tree builder's rules where they close the current node.
bool closesTop(std::string_view starting, const std::string& top) {
    if (top == "p") return closesParagraph().count(starting) > 0;
    if (starting == "li") return top == "li";
    if (starting == "dd" || starting == "dt") return top == "dd" || top == "dt";
    if (starting == "option") return top == "option";
    if (starting == "optgroup") return top == "option" || top == "optgroup";
    if (starting == "tr") return top == "td" || top == "th" || top == "tr";
    if (starting == "td" || starting == "th") return top == "td" || top == "th";
    if (isHeading(starting)) return isHeading(top);
    return starting == top && (starting == "a" || starting == "button" || starting == "nobr");
}

// The model's stack of open elements. Besides the entries it keeps, for each
// name and each kind of boundary, where they stand, so that "is there an X in
// scope?" and "which element does this end tag close?" take constant time
// however deep the stack is. The parser matches an end tag to an element by
// its number for the name, which is one for every name it does not know: the
// model does the same.
class OpenElements {
public:
    struct Entry {
        std::string name;
        Space space = Space::Html;
        bool formatting = false;  // a formatting element the parser put on its list
        bool removed = false;     // taken out from below the top (a form its end tag closed)
    };
    static constexpr long kNone = -1;

    OpenElements() {
        // The parser opens html and body by itself, whatever the page writes.
        push(Entry{"html", Space::Html, false, false});
        push(Entry{"body", Space::Html, false, false});
    }

    std::size_t depth() const { return depth_; }
    std::size_t formatting() const { return formatting_; }
    const Entry& top() const { return entries_.back(); }
    const Entry& entry(long at) const { return entries_[static_cast<std::size_t>(at)]; }
    long size() const { return static_cast<long>(entries_.size()); }

    void push(Entry entry) {
        const long at = size();
        const bool html = entry.space == Space::Html;
        if (html) {
            named_[key(entry.name)].push_back(at);
            htmlElements_.push_back(at);
        } else {
            foreign_[entry.name].push_back(at);
        }
        const bool integration = isIntegrationPoint(entry.space, entry.name);
        if ((html && specialElements().count(entry.name)) || integration) special_.push_back(at);
        if (integration || (html && isScopeBoundary(entry.name))) scope_.push_back(at);
        if (html && (entry.name == "ol" || entry.name == "ul")) listScope_.push_back(at);
        if (html && entry.name == "button") buttonScope_.push_back(at);
        if (html && (entry.name == "html" || entry.name == "table" || entry.name == "template"))
            tableScope_.push_back(at);
        if (entry.formatting) ++formatting_;
        ++depth_;
        entries_.push_back(std::move(entry));
    }

    // Close every element from `at` up.
    void popFrom(long at) {
        while (size() > at && size() > 0) popTop();
    }

    // Close the top element.
    void popTop() {
        const long at = size() - 1;
        Entry& entry = entries_.back();
        if (!entry.removed) forget(entry, at);
        entries_.pop_back();
        dropRemovedTop();
    }

    // Take the element at `at` out of the stack, leaving those above it.
    void remove(long at) {
        if (at == size() - 1) {
            popTop();
            return;
        }
        Entry& entry = entries_[static_cast<std::size_t>(at)];
        forget(entry, at);
        entry.removed = true;
    }

    // Where the topmost HTML element of this name stands (kNone for none).
    long find(const std::string& name) const { return last(named(name)); }
    // The topmost heading of any level.
    long findHeading() const {
        long found = kNone;
        for (const char* h : {"h1", "h2", "h3", "h4", "h5", "h6"}) found = std::max(found, find(h));
        return found;
    }
    // The topmost foreign element of this name above every HTML element.
    long findForeign(const std::string& name) const {
        auto it = foreign_.find(name);
        const long found = it == foreign_.end() ? kNone : last(it->second);
        return found > last(htmlElements_) ? found : kNone;
    }
    long topSpecial() const { return last(special_); }

    enum class Scope { Default, ListItem, Button, Table };
    // Whether the element at `at` is in the given scope: no boundary of that
    // scope above it.
    bool inScope(long at, Scope scope) const {
        if (at == kNone) return false;
        long boundary = kNone;
        switch (scope) {
            case Scope::Default: boundary = last(scope_); break;
            case Scope::ListItem: boundary = std::max(last(scope_), last(listScope_)); break;
            case Scope::Button: boundary = std::max(last(scope_), last(buttonScope_)); break;
            case Scope::Table: boundary = last(tableScope_); break;
        }
        return at >= boundary;
    }
    // How many entries a walk from the top to the scope's boundary visits.
    long walkTo(long boundary) const { return size() - std::max(boundary, 0L); }
    long scopeBoundary() const { return last(scope_); }
    long buttonScopeBoundary() const { return std::max(last(scope_), last(buttonScope_)); }
    // Whether a table or a template is open with no other boundary of table
    // scope above it: where the parser takes the parts of a table.
    bool inTable() const {
        const long at = last(tableScope_);
        return at != kNone && entries_[static_cast<std::size_t>(at)].name != "html";
    }

private:
    static bool isScopeBoundary(const std::string& n) {
        return n == "applet" || n == "caption" || n == "html" || n == "table" || n == "td" || n == "th" ||
               n == "marquee" || n == "object" || n == "template";
    }

    // What the parser compares end tags by: the name when it knows it, one
    // name for all it does not.
    static std::string key(const std::string& name) {
        return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN
                   ? std::string("\x01unknown")
                   : name;
    }

    const std::vector<long>& named(const std::string& name) const {
        static const std::vector<long> none;
        auto it = named_.find(key(name));
        return it == named_.end() ? none : it->second;
    }

    long last(const std::vector<long>& at) const {
        for (auto it = at.rbegin(); it != at.rend(); ++it) {
            if (!entries_[static_cast<std::size_t>(*it)].removed) return *it;
        }
        return kNone;
    }

    static void unlist(std::vector<long>& list, long at) {
        if (!list.empty() && list.back() == at) list.pop_back();
    }

    void forget(const Entry& entry, long at) {
        if (entry.space == Space::Html) {
            unlist(named_[key(entry.name)], at);
            unlist(htmlElements_, at);
        } else {
            unlist(foreign_[entry.name], at);
        }
        unlist(special_, at);
        unlist(scope_, at);
        unlist(listScope_, at);
        unlist(buttonScope_, at);
        unlist(tableScope_, at);
        if (entry.formatting) --formatting_;
        --depth_;
    }

    void dropRemovedTop() {
        while (!entries_.empty() && entries_.back().removed) {
            const long at = size() - 1;
            const Entry& entry = entries_.back();
            // Its places in the lists went when it was taken out, save those
            // that stood below others; they are at the top of their lists now.
            if (entry.space == Space::Html) {
                unlist(named_[key(entry.name)], at);
                unlist(htmlElements_, at);
            }
            unlist(special_, at);
            unlist(scope_, at);
            unlist(listScope_, at);
            unlist(buttonScope_, at);
            unlist(tableScope_, at);
            entries_.pop_back();
        }
    }

    std::vector<Entry> entries_;
    std::size_t depth_ = 0;
    std::size_t formatting_ = 0;
    std::unordered_map<std::string, std::vector<long>> named_;
    std::unordered_map<std::string, std::vector<long>> foreign_;
    std::vector<long> htmlElements_, special_, scope_, listScope_, buttonScope_, tableScope_;
};

// Steps of the parser's stack walks (for end tags it ignores, for start tags
// that look for an open p) past which the parser alone would take too long
// on a page: some 0.15 s of its time.
constexpr std::size_t kParserSteps = 20'000'000;

// The pass over the page's text.
class PageLimiter {
public:
    using Limits = HtmlDocument::Limits;

    PageLimiter(std::string_view html, const Limits& limits) : html_(html), limits_(limits) {}

    // The page as the parser is to read it when it passes a bound, or
    // nullopt when the pass leaves it as written.
    std::optional<std::string> run() {
        std::size_t at = 0;
        const std::size_t n = html_.size();
        while (at < n) {
            const std::size_t open = html_.find('<', at);
            if (open == std::string_view::npos || open + 1 >= n) break;
            if (open > at && !charge(1 + reopenable(), at)) break;  // the text before the tag
            at = open + 1;
            const char c = html_[at];
            if (c == '!') {
                if (!charge(1, open)) break;
                at = skipMarkupDeclaration(at);
            } else if (c == '?') {
                if (!charge(1, open)) break;
                at = after('>', at);
            } else if (c == '/') {
                if (at + 1 < n && isAsciiLetter(html_[at + 1])) {
                    Tag tag;
                    if (!readTag(at + 1, tag)) break;
                    // Only </p> and </br> build an element; a formatting end tag
                    // may make the parser clone elements.
                    const std::size_t builds = tag.name == "p" || tag.name == "br" ? 1 : 0;
                    if (!charge(builds + (mayAdopt(tag.name) ? kAdoptionNodes : 0), open)) break;
                    at = tag.end;
                    if (!endTag(tag.name, open, tag.end)) dropAttributes(tag);
                } else if (at + 1 < n && html_[at + 1] == '>') {
                    at += 2;
                } else {
                    if (!charge(1, open)) break;
                    at = after('>', at);
                }
            } else if (isAsciiLetter(c)) {
                Tag tag;
                if (!readTag(at, tag)) break;
                const bool adopts = (tag.name == "a" || tag.name == "nobr") && reopenable() > 0;
                if (!charge(kImpliedNodes + reopenable() + (adopts ? kAdoptionNodes : 0), open)) break;
                at = startTag(tag, open);
                if (at == std::string_view::npos) break;
            }
        }
        if (at < n && !ended_) charge(1 + reopenable(), at);
        if (cutting_) drop(cutFrom_, n);
        if (!rewritten_) return std::nullopt;
        out_.append(html_.substr(copied_));
        return std::move(out_);
    }

    // What the pass changed of a page that passes a bound.
    bool ended() const { return ended_; }         // the page ends at the node bound
    bool cutNesting() const { return cutNesting_; }
    bool cutAttributes() const { return cutAttributes_; }
    bool cutFormatting() const { return cutFormatting_; }
    // Whether the parser alone would walk its stack past kParserSteps.
    bool slowForTheParser() const { return steps_ > kParserSteps; }

private:
    // The nodes a start tag may build with its element (the parser adds html,
    // head and body, or tbody and tr around a cell; an end tag the pass writes
    // for the element may make an empty one), and those the adoption agency
    // may build for a formatting tag (at most eight rounds of the formatting
    // element and three of those above it).
    static constexpr std::size_t kImpliedNodes = 4;
    static constexpr std::size_t kAdoptionNodes = 32;

    struct Tag {
        std::string name;
        bool selfClosing = false;
        std::size_t end = 0;  // past its ">"
        // Attributes to leave out: repeated ones and those past the bound.
        std::vector<std::pair<std::size_t, std::size_t>> drops;
        bool pastBound = false;
    };

    // Past the next `c` from `from`, or the end.
    std::size_t after(char c, std::size_t from) const {
        const std::size_t found = html_.find(c, from);
        return found == std::string_view::npos ? html_.size() : found + 1;
    }

    bool startsWith(std::size_t at, std::string_view text) const { return html_.substr(at, text.size()) == text; }

    bool inForeignContent() const {
        return stack_.top().space != Space::Html && !isIntegrationPoint(stack_.top().space, stack_.top().name);
    }

    // `at` is just past "<!": a comment, CDATA in foreign content, or a
    // declaration (DOCTYPE, bogus comment) to the next ">".
    std::size_t skipMarkupDeclaration(std::size_t at) const {
        const std::size_t n = html_.size();
        if (startsWith(at, "!--")) {
            std::size_t body = at + 3;
            if (startsWith(body, ">")) return body + 1;
            if (startsWith(body, "->")) return body + 2;
            std::size_t end = html_.find("--", body);
            while (end != std::string_view::npos) {
                if (startsWith(end + 2, ">")) return end + 3;
                if (startsWith(end + 2, "!>")) return end + 4;
                end = html_.find("--", end + 1);
            }
            return n;
        }
        if (!cutting_ && inForeignContent() && startsWith(at, "![CDATA[")) {
            const std::size_t end = html_.find("]]>", at + 8);
            return end == std::string_view::npos ? n : end + 3;
        }
        return after('>', at);
    }

    // Read a tag's name (lower case) from `at` and its attributes; false when
    // the text ends inside the tag (the parser then drops it).
    bool readTag(std::size_t at, Tag& tag) const {
        const std::size_t n = html_.size();
        while (at < n && !isTagSpace(html_[at]) && html_[at] != '/' && html_[at] != '>') {
            tag.name.push_back(asciiLower(html_[at]));
            ++at;
        }
        std::unordered_set<std::string> names;
        std::string name;
        auto skipSpace = [&] {
            while (at < n && isTagSpace(html_[at])) ++at;
        };
        for (;;) {
            skipSpace();
            if (at >= n) return false;
            const char c = html_[at];
            if (c == '>') {
                tag.end = at + 1;
                return true;
            }
            if (c == '/') {
                if (at + 1 < n && html_[at + 1] == '>') {
                    tag.selfClosing = true;
                    tag.end = at + 2;
                    return true;
                }
                ++at;
                continue;
            }
            const std::size_t from = at;
            name.assign(1, asciiLower(c));  // the attribute name's first character, "=" included
            ++at;
            while (at < n && !isTagSpace(html_[at]) && html_[at] != '/' && html_[at] != '>' && html_[at] != '=')
                name.push_back(asciiLower(html_[at++]));
            std::size_t to = at;
            skipSpace();
            if (at < n && html_[at] == '=') {
                ++at;
                skipSpace();
                if (at >= n) return false;
                const char quote = html_[at];
                if (quote == '"' || quote == '\'') {
                    const std::size_t close = html_.find(quote, at + 1);
                    if (close == std::string_view::npos) return false;
                    at = close + 1;
                } else {
                    while (at < n && !isTagSpace(html_[at]) && html_[at] != '>') ++at;
                }
                to = at;
            }
            // The parser keeps the first of a repeated name; it compares each
            // new name with those it kept.
            if (names.count(name)) {
                tag.drops.emplace_back(from, to);
            } else if (names.size() >= limits_.attributes) {
                tag.drops.emplace_back(from, to);
                tag.pastBound = true;
            } else {
                names.insert(name);
            }
        }
    }

    void dropAttributes(const Tag& tag) {
        if (cutting_) return;
        for (const auto& [from, to] : tag.drops) {
            if (from >= copied_) drop(from, to);
        }
        if (tag.pastBound) cutAttributes_ = true;
    }

    // Whether "</name" followed by a space, "/" or ">" stands at `at`.
    bool isEndTagOf(std::size_t at, std::string_view name) const {
        if (!startsWith(at, "</") || at + 2 + name.size() >= html_.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (asciiLower(html_[at + 2 + i]) != name[i]) return false;
        }
        const char next = html_[at + 2 + name.size()];
        return isTagSpace(next) || next == '/' || next == '>';
    }

    // The end of raw text (the "<" of its end tag), or the end of the page.
    std::size_t rawTextEnd(std::size_t from, std::string_view name) const {
        for (std::size_t at = html_.find("</", from); at != std::string_view::npos; at = html_.find("</", at + 1)) {
            if (isEndTagOf(at, name)) return at;
        }
        return html_.size();
    }

    // The end of a script's text, following the script data states with their
    // escaped and double-escaped forms ("<!--" ... "<script>" ... "-->"). Each
    // search goes forward from where the last one ended, so the page is read
    // once.
    std::size_t scriptEnd(std::size_t from) const {
        enum { Data, Escaped, DoubleEscaped } state = Data;
        std::size_t at = from;
        const std::size_t n = html_.size();
        std::size_t close = 0;  // the next "-->" at or past `at`, once looked for
        bool closeKnown = false;
        while (at < n) {
            if (state == Data) {
                const std::size_t lt = html_.find('<', at);
                if (lt == std::string_view::npos) return n;
                if (isEndTagOf(lt, "script")) return lt;
                if (startsWith(lt, "<!--")) {
                    // Its dashes may already close it ("<!-->").
                    state = Escaped;
                    at = lt + 2;
                } else {
                    at = lt + 1;
                }
                continue;
            }
            if (!closeKnown || (close != std::string_view::npos && close < at)) {
                close = html_.find("-->", at);
                closeKnown = true;
            }
            const std::size_t lt = html_.find('<', at);
            if (close != std::string_view::npos && (lt == std::string_view::npos || close < lt)) {
                state = Data;
                at = close + 3;
                continue;
            }
            if (lt == std::string_view::npos) return n;
            if (isEndTagOf(lt, "script")) {
                if (state == Escaped) return lt;
                state = Escaped;
                at = lt + 8;
                continue;
            }
            if (state == Escaped && lt + 7 < n) {
                bool script = true;
                for (std::size_t i = 0; i < 6 && script; ++i) script = asciiLower(html_[lt + 1 + i]) == "script"[i];
                const char next = html_[lt + 7];
                if (script && (isTagSpace(next) || next == '/' || next == '>')) {
                    state = DoubleEscaped;
                    at = lt + 7;
                    continue;
                }
            }
            at = lt + 1;
        }
        return n;
    }

    // Past the text of an element whose content is not markup (script, style,
    // title...), or `end` for any other; npos for plaintext (the rest).
    std::size_t skipText(const std::string& name, std::size_t end) const {
        if (name == "script") return scriptEnd(end);
        if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes" ||
            name == "textarea" || name == "title")
            return rawTextEnd(end, name);
        if (name == "plaintext") return std::string_view::npos;
        return end;
    }

    static bool isFormatting(std::string_view name) { return formattingElements().count(name) > 0; }

    // Whether the end tag of `name` may make the parser clone elements (its
    // adoption agency, for a formatting element not closed on top).
    bool mayAdopt(const std::string& name) const {
        if (!isFormatting(name) || reopenable() == 0) return false;
        return !stack_.top().formatting || stack_.top().name != name;
    }

    // How many formatting elements the parser may have on its list, and so
    // reopen before a token: those open (the pass closes the others).
    std::size_t reopenable() const { return stack_.formatting(); }

    // Whether the parser is in a select, where it takes only options, option
    // groups and scripts.
    bool inSelect() const {
        const long select = stack_.find("select");
        return select != OpenElements::kNone && select >= stack_.size() - 3 &&
               (stack_.top().name == "select" || stack_.top().name == "option" ||
                stack_.top().name == "optgroup") &&
               stack_.top().space == Space::Html;
    }

    std::size_t startTag(const Tag& tag, std::size_t open) {
        const std::string& name = tag.name;
        const bool selfClosing = tag.selfClosing;
        const std::size_t end = tag.end;
        if (cutting_) {
            if (!voidElements().count(name) && !selfClosing) ++cutDepth_;
            return skipText(name, end);
        }
        // The parser merges these into the elements it opened by itself.
        if (name == "html" || name == "body" || name == "head" || name == "frameset") {
            dropAttributes(tag);
            return end;
        }
        if (inForeignContent() && leavesForeignContent().count(name)) {
            while (inForeignContent()) stack_.popTop();
        }
        Space space = Space::Html;
        if (name == "svg") {
            space = Space::Svg;
        } else if (name == "math") {
            space = Space::Math;
        } else if (inForeignContent()) {
            space = stack_.top().space;
        }
        if (space != Space::Html) {
            if (!selfClosing) push(OpenElements::Entry{name, space, false, false}, open);
            dropAttributes(tag);
            return end;
        }
        if (inSelect() && name != "option" && name != "optgroup" && name != "select" && name != "script" &&
            name != "template" && name != "input" && name != "keygen" && name != "textarea" &&
            !(tableParts().count(name) || name == "table")) {
            // Ignored inside a select (and so is its text's kind).
            dropAttributes(tag);
            return end;
        }
        if (tableParts().count(name) && !stack_.inTable()) {
            // Parts of a table outside one are ignored.
            dropAttributes(tag);
            return end;
        }
        if (voidElements().count(name)) {
            dropAttributes(tag);
            return end;
        }
        if (closesParagraph().count(name)) {
            // The parser looks for an open p in button scope.
            const long p = stack_.find("p");
            if (!stack_.inScope(p, OpenElements::Scope::Button)) steps_ += stack_.walkTo(stack_.buttonScopeBoundary());
        }
        for (int i = 0; i < 2 && stack_.top().space == Space::Html && closesTop(name, stack_.top().name); ++i) {
            // An a or nobr on top of its own kind closes it as its end tag does.
            popTo(stack_.size() - 1, name == stack_.top().name && stack_.top().formatting, open);
        }
        OpenElements::Entry element{name, space, false, false};
        if (isFormatting(name)) {
            if (reopenable() >= limits_.formatting) {
                cutFormatting_ = true;
                drop(open, end);
                return end;
            }
            element.formatting = true;
        }
        push(std::move(element), open);
        dropAttributes(tag);  // none when the element is cut
        return skipText(name, end);
    }

    void push(OpenElements::Entry element, std::size_t open) {
        if (stack_.depth() >= limits_.nesting) {
            cutting_ = true;
            cutNesting_ = true;
            cutFrom_ = open;
            cutDepth_ = 1;
            return;
        }
        stack_.push(std::move(element));
    }

    // Close the elements from `at` up for the token at `from`; `ownEndTag`
    // when the top one is closed by its own end tag (the parser then takes it
    // off its formatting list). A formatting element closed otherwise would
    // stay on the parser's list, to be reopened before the next token: the
    // pass writes the end tags of the elements above it, and its own, before
    // the token, so that each is closed on top by its own end tag.
    void popTo(long at, bool ownEndTag, std::size_t from) {
        at = std::max(at, 2L);  // html and body stay open
        long lowest = stack_.size();
        for (long i = stack_.size(); i > at; --i) {
            const OpenElements::Entry& entry = stack_.entry(i - 1);
            if (entry.formatting && !entry.removed && !(ownEndTag && i == stack_.size())) lowest = i - 1;
        }
        if (lowest < stack_.size()) {
            out_.append(html_.substr(copied_, from - copied_));
            copied_ = from;
            rewritten_ = true;
            while (stack_.size() > lowest) {
                if (!stack_.top().removed) out_ += "</" + stack_.top().name + ">";
                stack_.popTop();
            }
        }
        stack_.popFrom(at);
    }

    // Close the element at `at` by its own end tag, with those above it.
    void closeTo(long at, std::size_t from) { popTo(at, at == stack_.size() - 1, from); }

    // Leave out an end tag the parser ignores, which it finds out by walking
    // `steps` entries of its stack.
    bool ignore(std::size_t open, std::size_t end, long steps) {
        steps_ += static_cast<std::size_t>(std::max(steps, 0L));
        drop(open, end);
        return true;
    }

    // Answers whether the end tag was left out.
    bool endTag(const std::string& name, std::size_t open, std::size_t end) {
        if (cutting_) {
            if (--cutDepth_ == 0) drop(cutFrom_, end);
            return false;
        }
        using Scope = OpenElements::Scope;
        // In foreign content an end tag closes the foreign element of its name
        // above the HTML ones; failing that, the HTML rules apply.
        if (stack_.top().space != Space::Html) {
            const long foreign = stack_.findForeign(name);
            if (foreign != OpenElements::kNone) {
                popTo(foreign, false, open);
                return false;
            }
        }
        if (name == "br") return false;  // the parser makes a br of it
        if (name == "p") {
            // Without a p in button scope the parser makes an empty one.
            const long at = stack_.find("p");
            if (stack_.inScope(at, Scope::Button)) closeTo(at, open);
            return false;
        }
        if (name == "body" || name == "html" || name == "head") return ignore(open, end, 0);
        if (inSelect() && name != "option" && name != "optgroup" && name != "select" && name != "template" &&
            name != "script" && !(tableParts().count(name) || name == "table")) {
            return ignore(open, end, 0);
        }
        if (name == "form") {
            // The parser takes the form out of its stack, leaving what is
            // open inside it.
            const long form = stack_.find("form");
            if (stack_.find("template") == OpenElements::kNone) {
                if (stack_.inScope(form, Scope::Default)) {
                    stack_.remove(form);
                    return false;
                }
                return ignore(open, end, stack_.walkTo(stack_.scopeBoundary()));
            }
            if (stack_.inScope(form, Scope::Default)) {
                closeTo(form, open);
                return false;
            }
            return ignore(open, end, stack_.walkTo(stack_.scopeBoundary()));
        }
        if (tableParts().count(name) || name == "table") {
            const long at = stack_.find(name);
            if (stack_.inTable() && stack_.inScope(at, Scope::Table)) {
                closeTo(at, open);
                return false;
            }
            if (!stack_.inTable()) return anyOtherEndTag(name, open, end);
            return false;  // left to the parser
        }
        if (name == "template") {
            const long at = stack_.find(name);
            if (at != OpenElements::kNone) closeTo(at, open);
            return false;
        }
        if (isHeading(name)) {
            const long at = stack_.findHeading();
            if (stack_.inScope(at, Scope::Default)) {
                closeTo(at, open);
                return false;
            }
            return ignore(open, end, stack_.walkTo(stack_.scopeBoundary()));
        }
        if (name == "li" || scopedEndTags().count(name)) {
            const long at = stack_.find(name);
            const Scope scope = name == "li" ? Scope::ListItem : Scope::Default;
            if (stack_.inScope(at, scope)) {
                closeTo(at, open);
                return false;
            }
            return ignore(open, end, stack_.walkTo(stack_.scopeBoundary()));
        }
        if (isFormatting(name)) {
            const long at = stack_.find(name);
            if (at == OpenElements::kNone) return anyOtherEndTag(name, open, end);
            // Closed with what is above it when no special element stands
            // above it; otherwise the parser's adoption agency moves things
            // around, and the model keeps what it has (never less than the
            // parser).
            if (stack_.inScope(at, Scope::Default) && stack_.topSpecial() < at) closeTo(at, open);
            return false;
        }
        return anyOtherEndTag(name, open, end);
    }

    // Any other end tag closes the element of its name when no special
    // element stands above it, and is ignored otherwise.
    bool anyOtherEndTag(const std::string& name, std::size_t open, std::size_t end) {
        const long at = stack_.find(name);
        const long special = stack_.topSpecial();
        if (at != OpenElements::kNone && at >= special) {
            closeTo(at, open);
            return false;
        }
        return ignore(open, end, stack_.walkTo(special));
    }

    // Count the nodes a token may build; past the bound the page ends before
    // the token (at `from`) and the answer is false.
    bool charge(std::size_t nodes, std::size_t from) {
        if (cutting_) return true;
        nodes_ += nodes;
        if (nodes_ <= limits_.nodes) return true;
        drop(from, html_.size());
        copied_ = html_.size();
        ended_ = true;
        return false;
    }

    // Leave out the text from `from` to `to`, keeping its line breaks, so that
    // the lines of what follows (script lines in messages) stay as written.
    void drop(std::size_t from, std::size_t to) {
        out_.append(html_.substr(copied_, from - copied_));
        const std::string_view dropped = html_.substr(from, to - from);
        out_.append(static_cast<std::size_t>(std::count(dropped.begin(), dropped.end(), '\n')), '\n');
        copied_ = to;
        cutting_ = false;
        rewritten_ = true;
    }

    std::string_view html_;
    Limits limits_;
    OpenElements stack_;
    std::size_t nodes_ = 0;
    std::size_t steps_ = 0;
    std::string out_;
    std::size_t copied_ = 0;
    bool rewritten_ = false;
    bool ended_ = false;
    bool cutNesting_ = false;
    bool cutAttributes_ = false;
    bool cutFormatting_ = false;
    bool cutting_ = false;
    std::size_t cutFrom_ = 0;
    std::size_t cutDepth_ = 0;
};

// ---- the parser, watched ---------------------------------------------------

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The times below are those of a release build; a build with the address
// sanitizer runs its own code (the watch's blocks among it) a few times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlower = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSlower = 4;
#else
constexpr double kSlower = 1;
#endif
#else
constexpr double kSlower = 1;
#endif

// One run of the parser whose every block comes from here. The run is
// stopped, by a jump out of the parser, once it builds past what the page may
// take; the blocks it holds then are freed here, and so are those of a whole
// run (its tree is read before this goes).
//
// Where the parser is, is read off its blocks: a node is a block of a node's
// size, the newest one is where the parser builds (its depth is the length of
// its parent chain), and the first block of a run is the parser's output,
// whose document holds the tree built so far. That is how the parser this
// was written for (gumbo 0.10) allocates; the first use checks it on a small
// page, and where it does not hold, the watch keeps its bounds on nodes,
// memory and time, and logs that trees stopped midway are not kept.
class WatchedParse {
public:
    enum class Outcome { Whole, TooManyNodes, TooMuchMemory, TooDeep, TooSlow };

    WatchedParse(const HtmlDocument::Limits& limits, std::size_t pageBytes)
        : nodeBound_(limits.nodes + limits.nodes / 8 + 64),
          // Blocks of the parser's own beside its nodes: a page's text is
          // held twice at most, a node with its children and attributes
          // takes a few hundred bytes.
          byteBound_((std::size_t{64} << 20) + 4 * pageBytes + 384 * limits.nodes),
          depthBound_(8 * limits.nesting + 64),
          // Time for pages where the newest node tells nothing of how far the
          // parser got (it walks its stack without building).
          secondsBound_(kSlower * (0.25 + static_cast<double>(pageBytes) * 100e-9)) {
        large_.prev = large_.next = &large_;
    }

    ~WatchedParse() {
        for (Link* link = large_.next; link != &large_;) {
            Link* next = link->next;
            std::free(link);
            link = next;
        }
        for (void* chunk : chunks_) std::free(chunk);
    }

    WatchedParse(const WatchedParse&) = delete;
    WatchedParse& operator=(const WatchedParse&) = delete;

    Outcome run(std::string_view page) {
        GumboOptions options = kGumboDefaultOptions;
        // Parse errors are not wanted, and recording them costs the parser a
        // copy of its open-element stack per error.
        options.max_errors = 0;
        options.allocator = &WatchedParse::allocate;
        options.deallocator = &WatchedParse::deallocate;
        options.userdata = this;
        started_ = threadSeconds();
        if (setjmp(escape_) != 0) return stopped_;
        output_ = gumbo_parse_with_options(&options, page.data(), page.size());
        return Outcome::Whole;
    }

    // The document the parser built: all of it after a whole run, as far as
    // it got after a stop (null when that can't be found).
    const GumboNode* document() const {
        if (output_) return output_->document;
        if (!understood() || !first_ || firstSize_ != sizeof(GumboOutput)) return nullptr;
        return static_cast<const GumboOutput*>(first_)->document;
    }

    // Whether the parser allocates as the watch expects (checked once).
    static bool understood() {
        static const bool checked = check();
        return checked;
    }

private:
    // Blocks up to kSmall bytes come from chunks, by size class, and go back
    // to their class's free list; larger ones are taken one by one and kept
    // on a list. Each has a header with its size. (The parser takes some
    // ten blocks a tag and gives most back at once; this keeps that cheap.)
    struct Header {
        std::size_t size;
        std::size_t large;
    };
    struct Link {
        Link* prev;
        Link* next;
    };
    static constexpr std::size_t kSmall = 1024;
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    static std::size_t classOf(std::size_t size) { return (size + 15) / 16; }

    static bool check() {
        WatchedParse probe(HtmlDocument::Limits(), 16);
        probe.checking_ = true;
        const bool whole = probe.run("<p>x") == Outcome::Whole;
        // The document, html, head, body, p and the text.
        const bool understood = whole && probe.first_ == static_cast<void*>(probe.output_) &&
                                probe.firstSize_ == sizeof(GumboOutput) && probe.nodes_ >= 6 &&
                                probe.depthOfNewest() >= 4;
        if (!understood) {
            foundation::systemLog(
                "HTML parser: it does not allocate as this build expects; pages it stops reading midway "
                "(past the node bound or too deep) are read again through the page pass alone");
        }
        return understood;
    }

    static void* allocate(void* self, std::size_t size) { return static_cast<WatchedParse*>(self)->take(size); }
    static void deallocate(void* self, void* block) { static_cast<WatchedParse*>(self)->give(block); }

    void* take(std::size_t size) {
        ++calls_;
        live_ += size;
        if (live_ > byteBound_) stop(Outcome::TooMuchMemory);
        const bool node = size == sizeof(GumboNode);
        if (node && ++nodes_ > nodeBound_) stop(Outcome::TooManyNodes);
        if ((calls_ & 255) == 0) watch();
        Header* header = nullptr;
        if (size <= kSmall) {
            const std::size_t sizeClass = classOf(size);
            if (void* reused = free_[sizeClass]) {
                free_[sizeClass] = *static_cast<void**>(reused);
                header = static_cast<Header*>(reused);
            } else {
                const std::size_t bytes = sizeof(Header) + 16 * sizeClass;
                if (chunkLeft_ < bytes) {
                    chunkAt_ = static_cast<char*>(std::malloc(kChunk));
                    if (!chunkAt_) stop(Outcome::TooMuchMemory);
                    chunks_.push_back(chunkAt_);
                    chunkLeft_ = kChunk;
                }
                header = reinterpret_cast<Header*>(chunkAt_);
                chunkAt_ += bytes;
                chunkLeft_ -= bytes;
            }
            header->large = 0;
        } else {
            auto* link = static_cast<Link*>(std::malloc(sizeof(Link) + sizeof(Header) + size));
            if (!link) stop(Outcome::TooMuchMemory);
            link->prev = &large_;
            link->next = large_.next;
            large_.next->prev = link;
            large_.next = link;
            header = reinterpret_cast<Header*>(link + 1);
            header->large = 1;
        }
        header->size = size;
        void* memory = header + 1;
        if (node) {
            std::memset(memory, 0, size);
            newest_ = static_cast<const GumboNode*>(memory);
        }
        if (!first_) {
            first_ = memory;
            firstSize_ = size;
        }
        return memory;
    }

    void give(void* memory) {
        if (!memory) return;
        Header* header = static_cast<Header*>(memory) - 1;
        live_ -= header->size;
        if (memory == newest_) newest_ = nullptr;
        if (header->large) {
            Link* link = reinterpret_cast<Link*>(header) - 1;
            link->prev->next = link->next;
            link->next->prev = link->prev;
            std::free(link);
            return;
        }
        const std::size_t sizeClass = classOf(header->size);
        *reinterpret_cast<void**>(header) = free_[sizeClass];
        free_[sizeClass] = header;
    }

    // The length of the newest node's parent chain, up to past the bound.
    std::size_t depthOfNewest() const {
        std::size_t depth = 0;
        for (const GumboNode* node = newest_; node && depth <= depthBound_; node = node->parent) {
            // A block of a node's size that is not (yet) a node has no valid
            // kind (read as a number: it may hold anything).
            std::uint32_t type = 0;
            static_assert(sizeof(GumboNodeType) == sizeof(type));
            std::memcpy(&type, reinterpret_cast<const char*>(node) + offsetof(GumboNode, type), sizeof type);
            if (type > GUMBO_NODE_TEMPLATE) return 0;
            ++depth;
        }
        return depth;
    }

    // How far into the page the newest node reaches: the end of its text,
    // or its tag's start (a clone the parser reopens reaches where the
    // element it copies stood).
    std::size_t reachOfNewest() {
        const GumboNode* node = newest_;
        if (!node || node == measured_) return 0;
        std::uint32_t type = 0;
        std::memcpy(&type, reinterpret_cast<const char*>(node) + offsetof(GumboNode, type), sizeof type);
        switch (type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                return node->v.element.start_pos.offset;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_WHITESPACE:
                if (!node->v.text.text) return 0;
                measured_ = node;  // its text is set once; measure it once
                return node->v.text.start_pos.offset + std::strlen(node->v.text.text);
            default:
                return 0;
        }
    }

    void watch() {
        if (checking_) return;
        const double elapsed = threadSeconds() - started_;
        if (understood()) {
            if (depthOfNewest() > depthBound_) stop(Outcome::TooDeep);
            // The parser reads ordinary pages at some 100 ns a byte and 1 us a
            // node, so a page where it takes much longer for what it has got
            // through builds something costly (formatting reopened by the
            // hundred, each compared with the hundreds before).
            reached_ = std::max(reached_, reachOfNewest());
            if (elapsed > kSlower * (0.1 + static_cast<double>(reached_) * 250e-9 +
                                     static_cast<double>(nodes_) * 2e-6))
                stop(Outcome::TooSlow);
        }
        if (elapsed > secondsBound_) stop(Outcome::TooSlow);
    }

    [[noreturn]] void stop(Outcome outcome) {
        stopped_ = outcome;
        std::longjmp(escape_, 1);
    }

    const std::size_t nodeBound_;
    const std::size_t byteBound_;
    const std::size_t depthBound_;
    const double secondsBound_;
    bool checking_ = false;
    std::jmp_buf escape_{};
    Outcome stopped_ = Outcome::Whole;
    Link large_{};
    std::vector<void*> chunks_;
    char* chunkAt_ = nullptr;
    std::size_t chunkLeft_ = 0;
    void* free_[kSmall / 16 + 1] = {};
    std::size_t live_ = 0;
    std::size_t nodes_ = 0;
    std::size_t calls_ = 0;
    void* first_ = nullptr;
    std::size_t firstSize_ = 0;
    const GumboNode* newest_ = nullptr;
    const GumboNode* measured_ = nullptr;
    std::size_t reached_ = 0;
    GumboOutput* output_ = nullptr;
    double started_ = 0;
};

// What a tree of the parser holds, against the bounds.
struct TreeMeasure {
    std::size_t depth = 0;  // of its deepest element, html being 1
    std::size_t nodes = 0;  // every node but the document
    std::size_t attributes = 0;  // the most of one element

    bool within(const HtmlDocument::Limits& limits) const {
        return depth <= limits.nesting && nodes <= limits.nodes && attributes <= limits.attributes;
    }
};

const GumboVector* childrenOf(const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
        default: return nullptr;
    }
}

TreeMeasure measure(const GumboNode* document) {
    TreeMeasure size;
    std::vector<std::pair<const GumboNode*, std::size_t>> stack{{document, 0}};
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        if (node != document) ++size.nodes;
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            size.depth = std::max(size.depth, level);
            size.attributes = std::max<std::size_t>(size.attributes, node->v.element.attributes.length);
        }
        if (const GumboVector* children = childrenOf(node)) {
            for (unsigned i = 0; i < children->length; ++i)
                stack.emplace_back(static_cast<const GumboNode*>(children->data[i]), level + 1);
        }
    }
    return size;
}

}  // namespace

std::optional<std::string> Node::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    return std::nullopt;
}

Node* HtmlDocument::newNode(Node::Kind kind) {
    nodes_.push_back(std::make_unique<Node>());
    nodes_.back()->kind = kind;
    nodes_.back()->slot = nodes_.size() - 1;
    return nodes_.back().get();
}

bool HtmlDocument::contains(const Node* node) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [node](const auto& owned) { return owned.get() == node; });
}

void HtmlDocument::freeSubtree(Node* node) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* next = stack.back();
        stack.pop_back();
        stack.insert(stack.end(), next->children.begin(), next->children.end());
        if (next->isElement() && removalObserver_) removalObserver_(*next);
        // The last node takes the freed one's slot.
        const std::size_t slot = next->slot;
        std::swap(nodes_[slot], nodes_.back());
        nodes_[slot]->slot = slot;
        nodes_.pop_back();
    }
}

std::shared_ptr<HtmlDocument> HtmlDocument::parse(std::string_view html, const Limits& limits) {
    std::shared_ptr<HtmlDocument> document(new HtmlDocument());
    document->root_ = document->newNode(Node::Kind::Element);
    document->root_->tag = "#document";

    PageLimiter limiter(html, limits);
    const std::optional<std::string> limited = limiter.run();

    // The parser alone, when it reads the page within the bounds: its tree
    // is the document. Stopped at the node bound, the page ends there.
    std::unique_ptr<WatchedParse> parser;
    const GumboNode* tree = nullptr;
    bool pastNodes = false;
    bool pastNesting = false;
    bool pastAttributes = false;
    bool stopped = false;
    bool slow = limiter.slowForTheParser();
    if (!slow) {
        parser = std::make_unique<WatchedParse>(limits, html.size());
        const WatchedParse::Outcome outcome = parser->run(html);
        if (outcome == WatchedParse::Outcome::Whole) {
            if (measure(parser->document()).within(limits)) tree = parser->document();
        } else if (outcome == WatchedParse::Outcome::TooManyNodes ||
                   outcome == WatchedParse::Outcome::TooMuchMemory) {
            tree = parser->document();
            pastNodes = tree != nullptr;
        }
        slow = outcome == WatchedParse::Outcome::TooSlow;
    }
    // A page past a bound (or one the parser alone would take long over) is
    // read as the pass leaves it.
    const bool viaPass = !tree;
    if (viaPass) {
        parser.reset();
        const std::string_view source = limited ? std::string_view(*limited) : html;
        parser = std::make_unique<WatchedParse>(limits, source.size());
        const WatchedParse::Outcome outcome = parser->run(source);
        tree = parser->document();
        pastNodes = limiter.ended() || outcome == WatchedParse::Outcome::TooManyNodes ||
                    outcome == WatchedParse::Outcome::TooMuchMemory;
        pastNesting = limiter.cutNesting();
        pastAttributes = limiter.cutAttributes();
        stopped = outcome == WatchedParse::Outcome::TooDeep || outcome == WatchedParse::Outcome::TooSlow;
    }

    // The tree, taken within the bounds: elements deeper than the nesting
    // bound are left out with what they hold, and the page ends at the node
    // bound (counting the comments the parser built, which the document does
    // not keep).
    std::size_t nodes = 0;
    std::vector<std::tuple<const GumboNode*, Node*, std::size_t>> stack;
    auto pushChildren = [&stack](const GumboVector& children, Node* parent, std::size_t level) {
        for (unsigned i = children.length; i > 0; --i) {
            stack.emplace_back(static_cast<const GumboNode*>(children.data[i - 1]), parent, level);
        }
    };
    if (tree) pushChildren(tree->v.document.children, document->root_, 1);
    while (!stack.empty()) {
        auto [source, parent, level] = stack.back();
        stack.pop_back();
        const bool element = source->type == GUMBO_NODE_ELEMENT || source->type == GUMBO_NODE_TEMPLATE;
        if (element && level > limits.nesting) {
            pastNesting = true;
            continue;
        }
        if (++nodes > limits.nodes) {
            pastNodes = true;
            break;
        }
        Node* node = nullptr;
        switch (source->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& gumboElement = source->v.element;
                node = document->newNode(Node::Kind::Element);
                node->tag = tagName(gumboElement);
                node->line = static_cast<int>(gumboElement.start_pos.line);
                const unsigned attributes =
                    std::min<unsigned>(gumboElement.attributes.length, static_cast<unsigned>(limits.attributes));
                if (attributes < gumboElement.attributes.length) pastAttributes = true;
                for (unsigned i = 0; i < attributes; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(gumboElement.attributes.data[i]);
                    node->attributes.emplace_back(lower(attribute->name), attribute->value);
                }
                pushChildren(gumboElement.children, node, level + 1);
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                node = document->newNode(Node::Kind::Text);
                node->text = source->v.text.text ? source->v.text.text : "";
                node->line = static_cast<int>(source->v.text.start_pos.line);
                break;
            default:  // comments carry nothing a page shows
                break;
        }
        if (!node) continue;
        node->parent = parent;
        parent->children.push_back(node);
    }
    parser.reset();

    if (!tree) {
        foundation::systemLog("page not read: the HTML parser stopped past its bounds and its tree was lost");
    } else if (stopped) {
        foundation::systemLog("page cut: the HTML parser stopped past its bounds; what it read so far is kept");
    }
    if (pastNodes) {
        foundation::systemLog("page too large: the parts past " + std::to_string(limits.nodes) +
                              " nodes are left out");
    }
    if (pastNesting) {
        foundation::systemLog("page nested too deep: elements past " + std::to_string(limits.nesting) +
                              " levels are left out");
    }
    if (viaPass && slow) {
        foundation::systemLog("page read through the page pass: the HTML parser alone would take too long over it");
    }
    if (viaPass && limiter.cutFormatting()) {
        foundation::systemLog("page holds too many formatting elements: those past " +
                              std::to_string(limits.formatting) + " open are left out");
    }
    if (pastAttributes) {
        foundation::systemLog("page has tags of too many attributes: those past " +
                              std::to_string(limits.attributes) + " are left out");
    }

    walk(document->root_, [&](const Node* node) {
        if (node->isElement() && node->tag == "script" && isScriptLanguage(node->attribute("type"))) {
            Script script;
            script.src = node->attribute("src");
            script.text = textContent(*node);
            script.line = node->line > 0 ? node->line : 1;
            if (!script.src && !node->children.empty() && node->children.front()->line > 0) {
                script.line = node->children.front()->line;
            }
            document->scripts_.push_back(std::move(script));
        }
        return true;
    });
    return document;
}

std::string HtmlDocument::title() const {
    const Node* found = nullptr;
    walk(root_, [&](const Node* node) {
        if (found) return false;
        if (node->isElement() && node->tag == "title") {
            found = node;
            return false;
        }
        return true;
    });
    return found ? collapsedText(*found) : std::string();
}

void HtmlDocument::setTitle(const std::string& title) {
    Node* titleElement = nullptr;
    Node* head = nullptr;
    walk(root_, [&](const Node* node) {
        if (titleElement) return false;
        if (node->isElement() && node->tag == "title") titleElement = const_cast<Node*>(node);
        if (node->isElement() && node->tag == "head" && !head) head = const_cast<Node*>(node);
        return true;
    });
    if (!titleElement) {
        Node* parent = head ? head : root_;
        titleElement = newNode(Node::Kind::Element);
        titleElement->tag = "title";
        titleElement->parent = parent;
        parent->children.push_back(titleElement);
    }
    setTextContent(*titleElement, title);
}

Node* HtmlDocument::elementById(std::string_view id) const {
    Node* found = nullptr;
    walk(root_, [&](const Node* node) {
        if (found) return false;
        if (node->isElement()) {
            auto value = node->attribute("id");
            if (value && *value == id) {
                found = const_cast<Node*>(node);
                return false;
            }
        }
        return true;
    });
    return found;
}

std::vector<Node*> HtmlDocument::tappableElements() const {
    std::vector<Node*> found;
    walk(root_, [&](const Node* node) {
        if (node->isElement() &&
            ((node->tag == "a" && node->attribute("href")) || node->attribute("onclick"))) {
            found.push_back(const_cast<Node*>(node));
        }
        return true;
    });
    return found;
}

namespace {

// Appends `text` to `out` as long as `out` stays within `limit` bytes, cut
// at a character; false once the limit is reached.
bool appendWithin(std::string& out, const std::string& text, std::size_t limit) {
    if (out.size() + text.size() <= limit) {
        out += text;
        return true;
    }
    std::size_t take = limit > out.size() ? limit - out.size() : 0;
    while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    out.append(text, 0, take);
    return false;
}

}  // namespace

std::string HtmlDocument::textContent(const Node& node) {
    std::string text;
    if (!node.isElement()) {
        appendWithin(text, node.text, MaximumJoinBytes);
        return text;
    }
    text.reserve(std::min(textBytes(node), MaximumJoinBytes));
    bool room = true;
    walk(&node, [&](const Node* n) {
        if (room && !n->isElement()) room = appendWithin(text, n->text, MaximumJoinBytes);
        return room;
    });
    return text;
}

std::size_t HtmlDocument::textBytes(const Node& node) {
    std::size_t bytes = 0;
    walk(&node, [&](const Node* n) {
        if (!n->isElement()) bytes += n->text.size();
        return true;
    });
    return bytes;
}

std::string HtmlDocument::collapsedText(const Node& node) { return collapseWhitespace(textContent(node)); }

void HtmlDocument::setTextContent(Node& element, const std::string& text) {
    if (!element.isElement()) {
        element.text = text;
        return;
    }
    std::vector<Node*> removed;
    removed.swap(element.children);
    for (Node* child : removed) {
        child->parent = nullptr;
        freeSubtree(child);
    }
    if (text.empty()) return;
    Node* child = newNode(Node::Kind::Text);
    child->text = text;
    child->parent = &element;
    element.children.push_back(child);
}

std::vector<HtmlDocument::Line> HtmlDocument::visibleLines() const {
    std::vector<Line> lines;
    Line line;
    std::string pending;
    // The page's text taken so far, pending runs included: the page is cut
    // once it holds MaximumJoinBytes.
    std::size_t taken = 0;
    auto endRun = [&] {
        std::string text = collapseWhitespace(pending);
        if (!text.empty()) line.push_back(TextRun{std::move(text), nullptr});
        pending.clear();
    };
    auto endLine = [&] {
        endRun();
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
    };
    auto isTappable = [](const Node* node) {
        return (node->tag == "a" && node->attribute("href")) || node->attribute("onclick");
    };
    // (node, leaving): a block breaks the line when it is entered and left.
    std::vector<std::pair<const Node*, bool>> stack{{root_, false}};
    while (!stack.empty() && taken < MaximumJoinBytes) {
        auto [node, leaving] = stack.back();
        stack.pop_back();
        if (!node->isElement()) {
            const std::size_t before = pending.size();
            appendWithin(pending, node->text, pending.size() + (MaximumJoinBytes - taken));
            taken += pending.size() - before;
            if (pending.size() - before < node->text.size()) taken = MaximumJoinBytes;
            continue;
        }
        if (leaving) {
            endLine();
            continue;
        }
        if (isHidden(node->tag)) continue;
        if (node->tag == "br") {
            endLine();
            continue;
        }
        if (isTappable(node)) {
            endRun();
            std::string text;
            bool room = true;
            walk(node, [&](const Node* n) {
                if (room && !n->isElement()) room = appendWithin(text, n->text, MaximumJoinBytes - taken);
                return room;
            });
            taken = room ? taken + text.size() : MaximumJoinBytes;
            text = collapseWhitespace(text);
            if (!text.empty()) line.push_back(TextRun{std::move(text), const_cast<Node*>(node)});
            continue;
        }
        if (isBlock(node->tag)) {
            endLine();
            stack.emplace_back(node, true);
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.emplace_back(*it, false);
    }
    endLine();
    return lines;
}

std::string HtmlDocument::visibleText() const {
    std::string text;
    for (const Line& line : visibleLines()) {
        if (!text.empty()) text += '\n';
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i > 0) text += ' ';
            text += line[i].text;
        }
    }
    return text;
}

}  // namespace web
