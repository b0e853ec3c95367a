/*
 * Answers which HTML tag names belong to a group and recovers the name of a parsed element. A
 * lookup turns the name into gumbo's tag number and tests one bit; a name without a number is
 * searched for in a short list. Each group is a function-local static, built on its first call and
 * handed out by reference from then on, so the sets need no start-up order. Membership goes by
 * name alone, without regard to attributes or position.
 */
#include "platform/web/TagSets.h"

#include <algorithm>
#include <functional>

#include "platform/web/AsciiText.h"

namespace web::tags {

GumboTag number(std::string_view name) { return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())); }

NameSet::NameSet(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        const GumboTag tag = number(name);
        // Names without a number share this one value, so setting its bit would make every unknown
        // name a member. They are kept as views, not copies, so the text passed in must outlive
        // the set; the literals below do.
        if (tag == GUMBO_TAG_UNKNOWN) {
            others_.push_back(name);
        } else {
            tags_.set(tag);
        }
    }
}

bool NameSet::contains(std::string_view name) const {
    const GumboTag tag = number(name);
    if (tag != GUMBO_TAG_UNKNOWN) return tags_.test(tag);
    // Compared byte for byte, so a name without a number has to be passed in lower case to match.
    return std::find(others_.begin(), others_.end(), name) != others_.end();
}

std::string nameOf(const GumboElement& element, std::string_view read, std::string_view page) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0) return {};
    const std::less<const char*> before;
    // std::less orders pointers even into unrelated buffers, where a bare comparison is not
    // defined to. Only a tag lying wholly inside `read` is moved: one at offset 40 is then read at
    // offset 40 of `page`, which must be at least as long.
    if (read.data() != page.data() && !before(piece.data, read.data()) && !before(read.data() + read.size(), piece.data + piece.length))
        piece.data = page.data() + (piece.data - read.data());
    gumbo_tag_from_original_text(&piece);
    return ascii::lower(std::string(piece.data, piece.length));
}

const NameSet& voidElements() {
    static const NameSet set = {"area",  "base",   "basefont", "bgsound", "br",    "col",  "embed",
                                "frame", "hr",     "image",    "img",     "input", "keygen", "link",
                                "meta",  "param",  "source",   "track",   "wbr"};
    return set;
}

const NameSet& formattingElements() {
    static const NameSet set = {"a", "b", "big", "code", "em", "font", "i",
                                "nobr", "s", "small", "strike", "strong", "tt", "u"};
    return set;
}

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

// p, li, form and the headings are absent because their end tags follow rules of their own in the
// HTML standard: an h2 end tag, for one, closes an open h3.
const NameSet& scopedEndTags() {
    static const NameSet set = {
        "address", "applet", "article", "aside", "blockquote", "button", "center", "dd", "details",
        "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
        "listing", "main", "marquee", "menu", "nav", "object", "ol", "pre", "section", "summary", "ul"};
    return set;
}

const NameSet& tableParts() {
    static const NameSet set = {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"};
    return set;
}

const NameSet& closesParagraph() {
    static const NameSet set = {
        "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
        "dd", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
        "h6", "header", "hgroup", "hr", "li", "listing", "main", "menu", "nav", "ol", "p", "plaintext",
        "pre", "section", "summary", "table", "ul", "xmp"};
    return set;
}

// Every formatting element but a is here; a is an SVG element too and stays in the foreign
// content.
const NameSet& leavesForeignContent() {
    static const NameSet set = {"b",  "big", "blockquote", "body", "br", "center", "code", "dd",   "div",
                                "dl", "dt",  "em",  "embed",  "font", "h1", "h2", "h3",    "h4",   "h5",
                                "h6", "head", "hr", "i",     "img",  "li", "listing", "menu", "meta",
                                "nobr", "ol", "p",  "pre",   "ruby", "s",  "small", "span", "strong",
                                "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};
    return set;
}

// tr is in and td is not, so the cells of one row share a line.
const NameSet& blockElements() {
    static const NameSet set = {
        "address", "article", "aside", "blockquote", "body", "dd", "div", "dl", "dt", "fieldset",
        "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
        "hr", "html", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tr", "ul"};
    return set;
}

}  // namespace web::tags
