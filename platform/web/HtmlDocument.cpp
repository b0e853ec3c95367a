#include "platform/web/HtmlDocument.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <initializer_list>
#include <string_view>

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
// The HTML parser's tree building walks the stack of open elements for many
// tags (is a p open in button scope? which element does this end tag close?),
// so a page nesting n elements costs it n^2 steps: 100,000 unclosed divs take
// minutes. It also reopens formatting elements (b, i, a, font...) that an end
// tag closed around them: before each text and most start tags it clones
// every entry of its list of active formatting elements that is no longer
// open, so with n such entries (the list keeps at most three identical ones,
// but attributes make them distinct) every token builds n nodes, nested.
//
// Before the parser sees the page, a light pass follows its tags with the
// same tokenizer rules and a simplified tree builder, and rewrites the page:
// - every element that would open deeper than MaximumNesting is removed,
//   with all it holds (the simplified builder never closes an element the
//   parser keeps open, except the few the parser adds by itself);
// - a formatting element is left out (its start tag only) while
//   MaximumFormatting others may be on the parser's list: those still open,
//   and those closed other than by their own end tag on top, which the parser
//   may reopen (at most three identical ones). The parser's list then never
//   holds more, and what it reopens stays within that many nodes per token;
// - attributes past MaximumAttributes in a tag are left out (the parser
//   compares each attribute with those before it);
// - the page ends where the nodes the parser could build (each token's own,
//   those the parser adds around it, the formatting elements it may reopen)
//   would pass MaximumNodes.
// The parser's stack then stays within the nesting bound and a few times
// MaximumFormatting, its node count within MaximumNodes, and its work
// linear in the page's length.

enum class Space { Html, Svg, Math };

struct Open {
    std::string name;
    Space space = Space::Html;
    bool formatting = false;  // a formatting element the parser put on its list
};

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

// End tags that close the element of their name when it is in scope, with
// everything opened after it.
const NameSet& scopedEndTags() {
    static const NameSet set = {
        "address", "applet", "article", "aside", "blockquote", "body", "button", "caption", "center",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "html", "li", "listing",
        "main", "marquee", "menu", "nav", "object", "ol", "optgroup", "option", "p", "pre", "section",
        "select", "summary", "table", "tbody", "td", "template", "tfoot", "th", "thead", "tr", "ul"};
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

bool isIntegrationPoint(const Open& open) {
    if (open.space == Space::Svg) return open.name == "foreignobject" || open.name == "desc" || open.name == "title";
    if (open.space == Space::Math)
        return open.name == "mi" || open.name == "mo" || open.name == "mn" || open.name == "ms" ||
               open.name == "mtext" || open.name == "annotation-xml";
    return false;
}

bool isSpecial(const Open& open) {
    return open.space == Space::Html ? specialElements().count(open.name) > 0 : isIntegrationPoint(open);
}

bool isScopeBoundary(const Open& open, std::string_view closing) {
    if (open.space != Space::Html) return isIntegrationPoint(open);
    const std::string& n = open.name;
    if (n == "applet" || n == "caption" || n == "html" || n == "table" || n == "td" || n == "th" ||
        n == "marquee" || n == "object" || n == "template")
        return true;
    if (closing == "p") return n == "button";
    if (closing == "li") return n == "ol" || n == "ul";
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
    if (starting.size() == 2 && starting[0] == 'h' && starting[1] >= '1' && starting[1] <= '6')
        return top.size() == 2 && top[0] == 'h' && top[1] >= '1' && top[1] <= '6';
    return starting == top && (starting == "a" || starting == "button" || starting == "nobr");
}

// The pass over the page's text.
class PageLimiter {
public:
    using Limits = HtmlDocument::Limits;

    PageLimiter(std::string_view html, const Limits& limits) : html_(html), limits_(limits) {}

    // The page as the parser is to read it, or nullopt when it is within
    // every bound as written.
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
                    if (!charge(1 + (mayAdopt(tag.name) ? kAdoptionNodes : 0), open)) break;
                    at = tag.end;
                    endTag(tag.name, open, tag.end);
                    dropAttributes(tag);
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

    // Whether the page was ended at the node bound.
    bool ended() const { return ended_; }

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
        std::size_t end = 0;                                 // past its ">"
        std::size_t attributesFrom = 0;                      // its attributes as written
        std::size_t attributesTo = 0;
        std::size_t dropFrom = std::string_view::npos;       // attributes past the bound
    };

    // Past the next `c` from `from`, or the end.
    std::size_t after(char c, std::size_t from) const {
        const std::size_t found = html_.find(c, from);
        return found == std::string_view::npos ? html_.size() : found + 1;
    }

    bool startsWith(std::size_t at, std::string_view text) const { return html_.substr(at, text.size()) == text; }

    bool inForeignContent() const {
        return !stack_.empty() && stack_.back().space != Space::Html && !isIntegrationPoint(stack_.back());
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
        tag.attributesFrom = at;
        std::size_t count = 0;
        auto skipSpace = [&] {
            while (at < n && isTagSpace(html_[at])) ++at;
        };
        for (;;) {
            skipSpace();
            if (at >= n) return false;
            const char c = html_[at];
            if (c == '>') {
                tag.attributesTo = at;
                tag.end = at + 1;
                return true;
            }
            if (c == '/') {
                if (at + 1 < n && html_[at + 1] == '>') {
                    tag.selfClosing = true;
                    tag.attributesTo = at;
                    tag.end = at + 2;
                    return true;
                }
                ++at;
                continue;
            }
            if (++count > limits_.attributes && tag.dropFrom == std::string_view::npos) tag.dropFrom = at;
            ++at;  // the attribute name's first character, "=" included
            while (at < n && !isTagSpace(html_[at]) && html_[at] != '/' && html_[at] != '>' && html_[at] != '=')
                ++at;
            skipSpace();
            if (at >= n || html_[at] != '=') continue;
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
        }
    }

    void dropAttributes(const Tag& tag) {
        if (!cutting_ && tag.dropFrom != std::string_view::npos && tag.dropFrom >= copied_)
            drop(tag.dropFrom, tag.attributesTo);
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
    // escaped and double-escaped forms ("<!--" ... "<script>" ... "-->").
    std::size_t scriptEnd(std::size_t from) const {
        enum { Data, Escaped, DoubleEscaped } state = Data;
        std::size_t at = from;
        const std::size_t n = html_.size();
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
            const std::size_t close = html_.find("-->", at);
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
        return stack_.empty() || !stack_.back().formatting || stack_.back().name != name;
    }

    // How many formatting elements the parser may have on its list, and so
    // reopen before a token: those open (the pass closes the others).
    std::size_t reopenable() const { return openFormatting_; }

    std::size_t startTag(const Tag& tag, std::size_t open) {
        const std::string& name = tag.name;
        const bool selfClosing = tag.selfClosing;
        const std::size_t end = tag.end;
        if (cutting_) {
            if (!voidElements().count(name) && !selfClosing) ++cutDepth_;
            return skipText(name, end);
        }
        if (inForeignContent() && leavesForeignContent().count(name)) {
            std::size_t keep = stack_.size();
            while (keep > 0 && stack_[keep - 1].space != Space::Html && !isIntegrationPoint(stack_[keep - 1])) --keep;
            popTo(keep, false, open);
        }
        Space space = Space::Html;
        if (name == "svg") {
            space = Space::Svg;
        } else if (name == "math") {
            space = Space::Math;
        } else if (inForeignContent()) {
            space = stack_.back().space;
        }
        if (space != Space::Html) {
            if (!selfClosing) push(Open{name, space, false}, open);
            dropAttributes(tag);
            return end;
        }
        if (voidElements().count(name)) {
            dropAttributes(tag);
            return end;
        }
        for (int i = 0; i < 2 && !stack_.empty() && stack_.back().space == Space::Html &&
                        closesTop(name, stack_.back().name);
             ++i) {
            // An a or nobr on top of its own kind closes it as its end tag does.
            popTo(stack_.size() - 1, name == stack_.back().name && stack_.back().formatting, open);
        }
        Open element{name, space, false};
        if (isFormatting(name)) {
            if (reopenable() >= limits_.formatting) {
                drop(open, end);
                return end;
            }
            element.formatting = true;
        }
        push(std::move(element), open);
        dropAttributes(tag);  // none when the element is cut
        return skipText(name, end);
    }

    void push(Open element, std::size_t open) {
        if (stack_.size() >= limits_.nesting) {
            cutting_ = true;
            cutFrom_ = open;
            cutDepth_ = 1;
            return;
        }
        if (element.formatting) ++openFormatting_;
        stack_.push_back(std::move(element));
    }

    // Close the elements above `size` for the token at `at`; `ownEndTag` when
    // the top one is closed by its own end tag (the parser then takes it off
    // its formatting list). A formatting element closed otherwise would stay
    // on the parser's list, to be reopened before the next token: the pass
    // writes the end tags of the elements above it, and its own, before the
    // token, so that each is closed on top by its own end tag.
    void popTo(std::size_t size, bool ownEndTag, std::size_t at) {
        std::size_t lowest = stack_.size();
        for (std::size_t i = stack_.size(); i > size; --i) {
            if (stack_[i - 1].formatting && !(ownEndTag && i == stack_.size())) lowest = i - 1;
        }
        if (lowest < stack_.size()) {
            out_.append(html_.substr(copied_, at - copied_));
            copied_ = at;
            rewritten_ = true;
            for (std::size_t i = stack_.size(); i > lowest; --i) {
                if (stack_[i - 1].formatting) --openFormatting_;
                out_ += "</" + stack_[i - 1].name + ">";
            }
            stack_.resize(lowest);
            ownEndTag = false;
        }
        while (stack_.size() > size) {
            if (stack_.back().formatting) --openFormatting_;
            stack_.pop_back();
        }
    }

    void endTag(const std::string& name, std::size_t open, std::size_t end) {
        if (cutting_) {
            if (--cutDepth_ == 0) drop(cutFrom_, end);
            return;
        }
        // In foreign content an end tag closes the foreign element of its name.
        std::size_t at = stack_.size();
        while (at > 0 && stack_[at - 1].space != Space::Html) {
            if (stack_[at - 1].name == name) {
                popTo(at - 1, false, open);
                return;
            }
            --at;
        }
        const bool scoped = scopedEndTags().count(name) > 0;
        for (std::size_t i = stack_.size(); i > 0; --i) {
            const Open& entry = stack_[i - 1];
            if (entry.space == Space::Html && entry.name == name) {
                popTo(i - 1, i == stack_.size(), open);
                return;
            }
            if (scoped ? isScopeBoundary(entry, name) : isSpecial(entry)) return;
        }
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
    std::vector<Open> stack_;
    std::size_t openFormatting_ = 0;
    std::size_t nodes_ = 0;
    std::string out_;
    std::size_t copied_ = 0;
    bool rewritten_ = false;
    bool ended_ = false;
    bool cutting_ = false;
    std::size_t cutFrom_ = 0;
    std::size_t cutDepth_ = 0;
};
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
    return nodes_.back().get();
}

std::shared_ptr<HtmlDocument> HtmlDocument::parse(std::string_view html, const Limits& limits) {
    std::shared_ptr<HtmlDocument> document(new HtmlDocument());
    document->root_ = document->newNode(Node::Kind::Element);
    document->root_->tag = "#document";

    // Parse errors are not wanted, and recording them costs gumbo a copy of the
    // open-element stack per error: quadratic time and memory for deeply nested
    // markup, which a page left unclosed is.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    PageLimiter limiter(html, limits);
    const std::optional<std::string> limited = limiter.run();
    if (limiter.ended()) {
        foundation::systemLog("page too large: the parts past " + std::to_string(limits.nodes) +
                              " nodes are left out");
    }
    const std::string_view source = limited ? std::string_view(*limited) : html;
    GumboOutput* output = gumbo_parse_with_options(&options, source.data(), source.size());
    std::vector<std::pair<const GumboNode*, Node*>> stack;
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = top.length; i > 0; --i) {
        stack.emplace_back(static_cast<const GumboNode*>(top.data[i - 1]), document->root_);
    }
    while (!stack.empty()) {
        auto [source, parent] = stack.back();
        stack.pop_back();
        Node* node = nullptr;
        switch (source->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& element = source->v.element;
                node = document->newNode(Node::Kind::Element);
                node->tag = tagName(element);
                node->line = static_cast<int>(element.start_pos.line);
                for (unsigned i = 0; i < element.attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                    node->attributes.emplace_back(lower(attribute->name), attribute->value);
                }
                for (unsigned i = element.children.length; i > 0; --i) {
                    stack.emplace_back(static_cast<const GumboNode*>(element.children.data[i - 1]), node);
                }
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                node = document->newNode(Node::Kind::Text);
                node->text = source->v.text.text ? source->v.text.text : "";
                node->line = static_cast<int>(source->v.text.start_pos.line);
                break;
            default:  // comments and the document node carry nothing a page shows
                break;
        }
        if (!node) continue;
        node->parent = parent;
        parent->children.push_back(node);
    }
    gumbo_destroy_output(&options, output);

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

std::string HtmlDocument::textContent(const Node& node) {
    if (!node.isElement()) return node.text;
    std::string text;
    walk(&node, [&](const Node* n) {
        if (!n->isElement()) text += n->text;
        return true;
    });
    return text;
}

std::string HtmlDocument::collapsedText(const Node& node) { return collapseWhitespace(textContent(node)); }

void HtmlDocument::setTextContent(Node& element, const std::string& text) {
    if (!element.isElement()) {
        element.text = text;
        return;
    }
    for (Node* child : element.children) child->parent = nullptr;
    element.children.clear();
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
    while (!stack.empty()) {
        auto [node, leaving] = stack.back();
        stack.pop_back();
        if (!node->isElement()) {
            pending += node->text;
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
            std::string text = collapsedText(*node);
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
