#include "platform/web/PagePass.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/web/AsciiText.h"
#include "platform/web/TagSets.h"

namespace web {

namespace {

// What the pass counts, and why. The parser's work grows past the page's
// length only where it walks its stack of open elements or its list of
// active formatting elements:
// - for start tags that close an open p (is a p in button scope?) and for
//   end tags (which element does this close? it walks down to the element or
//   to a scope's boundary, also for end tags it then ignores);
// - before every character and most start tags, it checks whether the last
//   entry of its formatting list is open, by a search of the stack from its
//   bottom up to that entry;
// - a formatting start tag is compared with the entries of the list (and
//   their attributes), and a formatting end tag that does not close the top
//   element runs the adoption agency (up to eight rounds, each finding
//   elements in the stack and the list);
// - each attribute of a tag is compared with those before it.
// The model counts each of those walks by the length it has in the model
// (an upper bound for ordinary markup). Walks that build a node each step
// (the formatting entries the parser reopens) are bounded by the memory the
// parser may take, not here.

enum class Space { Html, Svg, Math };

using Tag = GumboTag;

// What the tree builder's rules say of a tag, by the parser's number for its
// name (a name it does not know is in none of its sets).
enum Property : unsigned {
    Void = 1 << 0,
    Formatting = 1 << 1,
    Special = 1 << 2,
    ScopedEnd = 1 << 3,
    TablePart = 1 << 4,
    ClosesParagraph = 1 << 5,
    LeavesForeign = 1 << 6,
    ScopeBoundary = 1 << 7,
    Heading = 1 << 8,
    RawText = 1 << 9,
};

unsigned properties(Tag tag) {
    static const auto table = [] {
        std::vector<unsigned> props(GUMBO_TAG_LAST + 1, 0);
        const std::pair<const tags::NameSet*, Property> sets[] = {
            {&tags::voidElements(), Void},           {&tags::formattingElements(), Formatting},
            {&tags::specialElements(), Special},     {&tags::scopedEndTags(), ScopedEnd},
            {&tags::tableParts(), TablePart},        {&tags::closesParagraph(), ClosesParagraph},
            {&tags::leavesForeignContent(), LeavesForeign},
        };
        for (int t = 0; t < GUMBO_TAG_UNKNOWN; ++t) {
            const std::string_view name = gumbo_normalized_tagname(static_cast<Tag>(t));
            for (const auto& [set, property] : sets) {
                if (set->contains(name)) props[static_cast<std::size_t>(t)] |= property;
            }
            if (tags::isHeading(name)) props[static_cast<std::size_t>(t)] |= Heading;
        }
        for (Tag t : {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
                      GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE})
            props[t] |= ScopeBoundary;
        for (Tag t : {GUMBO_TAG_STYLE, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES,
                      GUMBO_TAG_TEXTAREA, GUMBO_TAG_TITLE})
            props[t] |= RawText;
        props[GUMBO_TAG_UNKNOWN] = 0;
        return props;
    }();
    return table[static_cast<std::size_t>(tag)];
}

bool is(Tag tag, Property property) { return (properties(tag) & property) != 0; }

bool isIntegrationPoint(Space space, Tag tag) {
    if (space == Space::Svg) return tag == GUMBO_TAG_FOREIGNOBJECT || tag == GUMBO_TAG_DESC || tag == GUMBO_TAG_TITLE;
    if (space == Space::Math)
        return tag == GUMBO_TAG_MI || tag == GUMBO_TAG_MO || tag == GUMBO_TAG_MN || tag == GUMBO_TAG_MS ||
               tag == GUMBO_TAG_MTEXT || tag == GUMBO_TAG_ANNOTATION_XML;
    return false;
}

// The element a start tag on top of `top` implicitly closes first, by the
// tree builder's rules where they close the current node.
bool closesTop(Tag starting, Tag top) {
    if (top == GUMBO_TAG_P) return is(starting, ClosesParagraph);
    switch (starting) {
        case GUMBO_TAG_LI: return top == GUMBO_TAG_LI;
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT: return top == GUMBO_TAG_DD || top == GUMBO_TAG_DT;
        case GUMBO_TAG_OPTION: return top == GUMBO_TAG_OPTION;
        case GUMBO_TAG_OPTGROUP: return top == GUMBO_TAG_OPTION || top == GUMBO_TAG_OPTGROUP;
        case GUMBO_TAG_TR: return top == GUMBO_TAG_TD || top == GUMBO_TAG_TH || top == GUMBO_TAG_TR;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: return top == GUMBO_TAG_TD || top == GUMBO_TAG_TH;
        case GUMBO_TAG_A:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_NOBR: return starting == top;
        default: return is(starting, Heading) && is(top, Heading);
    }
}

// The model's stack of open elements. Besides the entries it keeps, for each
// tag and each kind of boundary, where they stand, so that "is there an X in
// scope?" and "which element does this end tag close?" take constant time
// however deep the stack is. The parser matches an end tag to an HTML element
// by its number for the name, which is one for every name it does not know:
// the model does the same. Foreign elements are matched by name.
class OpenElements {
public:
    struct Entry {
        Tag tag = GUMBO_TAG_UNKNOWN;
        Space space = Space::Html;
        bool formatting = false;  // a formatting element the parser put on its list
        bool removed = false;     // taken out from below the top (a form its end tag closed)
        std::string name;         // a foreign element's name
    };
    static constexpr long kNone = -1;

    OpenElements() : byTag_(GUMBO_TAG_LAST + 1) {
        // The parser opens html and body by itself, whatever the page writes.
        push(Entry{GUMBO_TAG_HTML, Space::Html, false, false, {}});
        push(Entry{GUMBO_TAG_BODY, Space::Html, false, false, {}});
    }

    std::size_t depth() const { return depth_; }
    std::size_t formatting() const { return formatting_.size(); }
    const Entry& top() const { return entries_.back(); }
    const Entry& entry(long at) const { return entries_[static_cast<std::size_t>(at)]; }
    long size() const { return static_cast<long>(entries_.size()); }

    void push(Entry entry) {
        const long at = size();
        const bool html = entry.space == Space::Html;
        const unsigned props = html ? properties(entry.tag) : 0;
        if (html) {
            byTag_[entry.tag].push_back(at);
            htmlElements_.push_back(at);
        } else {
            foreign_[entry.name].push_back(at);
        }
        const bool integration = isIntegrationPoint(entry.space, entry.tag);
        if ((props & Special) || integration) special_.push_back(at);
        if (integration || (props & ScopeBoundary)) scope_.push_back(at);
        if (html && (entry.tag == GUMBO_TAG_OL || entry.tag == GUMBO_TAG_UL)) listScope_.push_back(at);
        if (html && entry.tag == GUMBO_TAG_BUTTON) buttonScope_.push_back(at);
        if (html && (entry.tag == GUMBO_TAG_HTML || entry.tag == GUMBO_TAG_TABLE || entry.tag == GUMBO_TAG_TEMPLATE))
            tableScope_.push_back(at);
        if (entry.formatting) formatting_.push_back(at);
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

    // Where the topmost HTML element of this tag stands (kNone for none).
    long find(Tag tag) const { return last(byTag_[tag]); }
    // The topmost heading of any level.
    long findHeading() const {
        long found = kNone;
        for (Tag h : {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6})
            found = std::max(found, find(h));
        return found;
    }
    // The topmost foreign element of this name above every HTML element.
    long findForeign(const std::string& name) const {
        auto it = foreign_.find(name);
        const long found = it == foreign_.end() ? kNone : last(it->second);
        return found > last(htmlElements_) ? found : kNone;
    }
    long topSpecial() const { return last(special_); }
    long topFormatting() const { return last(formatting_); }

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
    // How many entries a walk from the top down to `at` visits.
    long walkTo(long at) const { return size() - std::max(at, 0L); }
    long scopeBoundary() const { return last(scope_); }
    long buttonScopeBoundary() const { return std::max(last(scope_), last(buttonScope_)); }
    // Whether a table or a template is open with no other boundary of table
    // scope above it: where the parser takes the parts of a table.
    bool inTable() const {
        const long at = last(tableScope_);
        return at != kNone && entries_[static_cast<std::size_t>(at)].tag != GUMBO_TAG_HTML;
    }

private:
    long last(const std::vector<long>& at) const {
        for (auto it = at.rbegin(); it != at.rend(); ++it) {
            if (!entries_[static_cast<std::size_t>(*it)].removed) return *it;
        }
        return kNone;
    }

    static void unlist(std::vector<long>& list, long at) {
        if (!list.empty() && list.back() == at) list.pop_back();
    }

    void unlistAll(const Entry& entry, long at) {
        if (entry.space == Space::Html) {
            unlist(byTag_[entry.tag], at);
            unlist(htmlElements_, at);
        } else {
            unlist(foreign_[entry.name], at);
        }
        unlist(special_, at);
        unlist(scope_, at);
        unlist(listScope_, at);
        unlist(buttonScope_, at);
        unlist(tableScope_, at);
        unlist(formatting_, at);
    }

    void forget(const Entry& entry, long at) {
        unlistAll(entry, at);
        --depth_;
    }

    void dropRemovedTop() {
        while (!entries_.empty() && entries_.back().removed) {
            // Its places in the lists went when it was taken out, save those
            // that stood below others; they are at the top of their lists now.
            unlistAll(entries_.back(), size() - 1);
            entries_.pop_back();
        }
    }

    std::vector<Entry> entries_;
    std::size_t depth_ = 0;
    std::vector<std::vector<long>> byTag_;
    std::unordered_map<std::string, std::vector<long>> foreign_;
    std::vector<long> htmlElements_, special_, scope_, listScope_, buttonScope_, tableScope_, formatting_;
};

class Pass {
public:
    Pass(std::string_view html, std::size_t budget) : html_(html), budget_(budget) {}

    PagePass::Reading run() {
        std::size_t at = 0;
        const std::size_t n = html_.size();
        end_ = n;
        while (at < n) {
            const std::size_t open = html_.find('<', at);
            if (open == std::string_view::npos || open + 1 >= n) break;
            if (open > at && !text(at, open)) break;
            at = open + 1;
            const char c = html_[at];
            if (c == '!') {
                at = skipMarkupDeclaration(at);
            } else if (c == '?') {
                at = after('>', at);
            } else if (c == '/') {
                if (at + 1 < n && ascii::isLetter(html_[at + 1])) {
                    Token tag;
                    if (!readTag(at + 1, tag, open, false)) break;
                    at = tag.end;
                    endTag(tag);
                } else {
                    at = at + 1 < n && html_[at + 1] == '>' ? at + 2 : after('>', at);
                }
            } else if (ascii::isLetter(c)) {
                Token tag;
                if (!readTag(at, tag, open, true)) break;
                attributes_ += tag.attributes;
                at = startTag(tag);
            }
            if (!within(open)) break;
        }
        if (end_ == n && at < n) text(at, n);
        PagePass::Reading reading;
        reading.end = end_;
        reading.steps = std::min(steps_, budget_);
        reading.attributes = attributes_;
        if (!blanks_.empty()) {
            std::string mended(html_);
            for (const auto& blank : blanks_) {
                // A form feed separates attributes as a space does; where the
                // parser reads a blank as text, it shows (see HtmlDocument).
                for (std::size_t i = blank.from; i < blank.to; ++i) {
                    if (mended[i] != '\n' && mended[i] != '\r') mended[i] = '\f';
                }
                // After the repeat's value the tokenizer looks for a name, and
                // an "=" starts one; after a name without a value, where the
                // blank leaves it, an "=" would give that attribute a value.
                // A "/" and a blank (its first byte is a name's, the rest
                // holds its value) take it back to looking for a name.
                std::size_t next = blank.to;
                while (next < html_.size() && ascii::isSpace(html_[next])) ++next;
                if (next < html_.size() && html_[next] == '=') mended[blank.from] = '/';
            }
            reading.mended = std::move(mended);
            reading.blanked = std::move(blanks_);
        }
        reading.unreadMerge = unreadMerge(reading.blanked);
        reading.readTags = std::move(readTags_);
        return reading;
    }

private:
    struct Token {
        std::string name;
        Tag tag = GUMBO_TAG_UNKNOWN;
        bool selfClosing = false;
        std::size_t end = 0;  // past its ">"
        std::size_t attributes = 0;
    };

    // Whether the steps so far are within the budget; past it, the parser
    // reads the page up to `from` only.
    bool within(std::size_t from) {
        if (steps_ <= budget_) return true;
        end_ = std::min(end_, from);
        return false;
    }

    // A text from `from` to `to`: the parser checks its formatting list's
    // last entry before each character.
    bool text(std::size_t from, std::size_t to) {
        reconstruct();
        if (!within(from)) return false;
        const long entry = stack_.topFormatting();
        if (entry == OpenElements::kNone) return true;
        const std::size_t perByte = static_cast<std::size_t>(entry) + 1;
        const std::size_t bytes = to - from;
        if (steps_ + perByte * bytes <= budget_) {
            steps_ += perByte * bytes;
            return true;
        }
        // The page ends within the text, at a character's start.
        std::size_t cut = from + (budget_ - steps_) / perByte;
        while (cut > from && (static_cast<unsigned char>(html_[cut]) & 0xC0) == 0x80) --cut;
        end_ = cut;
        steps_ = budget_ + 1;
        return false;
    }

    // Past the next `c` from `from`, or the end.
    std::size_t after(char c, std::size_t from) const {
        const std::size_t found = html_.find(c, from);
        return found == std::string_view::npos ? html_.size() : found + 1;
    }

    bool startsWith(std::size_t at, std::string_view text) const { return html_.substr(at, text.size()) == text; }

    bool inForeignContent() const {
        return stack_.top().space != Space::Html && !isIntegrationPoint(stack_.top().space, stack_.top().tag);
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
        if (inForeignContent() && startsWith(at, "![CDATA[")) {
            const std::size_t end = html_.find("]]>", at + 8);
            return end == std::string_view::npos ? n : end + 3;
        }
        return after('>', at);
    }

    // An attribute's name, from `from` to `to`, as the parser compares it:
    // A-Z folded; a control character, a noncharacter or bytes that are not
    // UTF-8 read as the replacement character, as its input reader reads
    // them (a run that breaks off counts as one, and the byte that broke it
    // starts the next character), and so does a NUL but for the first
    // character, which is left out.
    void nameOf(std::size_t from, std::size_t to, std::string& name) const {
        static const char kReplacement[] = "\xEF\xBF\xBD";
        name.clear();
        std::size_t at = from;
        while (at < to) {
            const auto b0 = static_cast<unsigned char>(html_[at]);
            if (b0 == 0 && at == from) {
                ++at;  // a NUL that starts a name is left out of it
                continue;
            }
            if (b0 < 0x80) {
                const bool control = b0 <= 0x08 || b0 == 0x0B || (b0 >= 0x0E && b0 <= 0x1F) || b0 == 0x7F;
                if (control) {
                    name += kReplacement;
                } else {
                    name.push_back(ascii::lower(static_cast<char>(b0)));
                }
                ++at;
                continue;
            }
            std::size_t length = 0;
            unsigned low = 0x80, high = 0xBF;  // the second byte's range
            std::uint32_t point = 0;
            if (b0 >= 0xC2 && b0 <= 0xDF) {
                length = 2;
                point = b0 & 0x1F;
            } else if (b0 >= 0xE0 && b0 <= 0xEF) {
                length = 3;
                point = b0 & 0x0F;
                if (b0 == 0xE0) low = 0xA0;
                if (b0 == 0xED) high = 0x9F;
            } else if (b0 >= 0xF0 && b0 <= 0xF4) {
                length = 4;
                point = b0 & 0x07;
                if (b0 == 0xF0) low = 0x90;
                if (b0 == 0xF4) high = 0x8F;
            }
            if (length == 0) {
                name += kReplacement;
                ++at;
                continue;
            }
            std::size_t read = 1;
            while (read < length && at + read < to) {
                const auto b = static_cast<unsigned char>(html_[at + read]);
                const unsigned lo = read == 1 ? low : 0x80, hi = read == 1 ? high : 0xBF;
                if (b < lo || b > hi) break;
                point = (point << 6) | (b & 0x3F);
                ++read;
            }
            if (read < length) {
                name += kReplacement;
                at += read;
                continue;
            }
            const bool invalid = (point >= 0x7F && point <= 0x9F) || (point >= 0xFDD0 && point <= 0xFDEF) ||
                                 (point & 0xFFFF) == 0xFFFE || (point & 0xFFFF) == 0xFFFF;
            if (invalid) {
                name += kReplacement;
            } else {
                name.append(html_.substr(at, length));
            }
            at += length;
        }
    }

    // One attribute of a tag, as the tokenizer reads it: its name from
    // `from` to `nameEnd`, and its value (if any) up to `to`.
    struct Attribute {
        std::size_t from = 0;
        std::size_t nameEnd = 0;
        std::size_t to = 0;
    };
    enum class Next { Attribute, End, TextEnds };

    // The next attribute of a tag from `at` (past its name or an attribute),
    // in a text that ends at `n`; or the tag's end (`at` is then past its
    // ">"), or the text's (the parser then drops the tag).
    Next nextAttribute(std::size_t& at, std::size_t n, Attribute& attribute, bool& selfClosing) const {
        auto skipSpace = [&] {
            while (at < n && ascii::isSpace(html_[at])) ++at;
        };
        for (;;) {
            skipSpace();
            if (at >= n) return Next::TextEnds;
            if (html_[at] == '>') {
                ++at;
                return Next::End;
            }
            if (html_[at] != '/') break;
            if (at + 1 < n && html_[at + 1] == '>') {
                selfClosing = true;
                at += 2;
                return Next::End;
            }
            ++at;
        }
        attribute.from = at;
        ++at;  // the attribute name's first character, "=" included
        while (at < n && !ascii::isSpace(html_[at]) && html_[at] != '/' && html_[at] != '>' && html_[at] != '=') ++at;
        attribute.nameEnd = attribute.to = at;
        skipSpace();
        if (at < n && html_[at] == '=') {
            ++at;
            skipSpace();
            if (at >= n) return Next::TextEnds;
            const char quote = html_[at];
            if (quote == '"' || quote == '\'') {
                const std::size_t close = html_.substr(0, n).find(quote, at + 1);
                if (close == std::string_view::npos) {
                    at = n;
                    return Next::TextEnds;
                }
                at = close + 1;
            } else {
                while (at < n && !ascii::isSpace(html_[at]) && html_[at] != '>') ++at;
            }
            attribute.to = at;
        }
        return Next::Attribute;
    }

    // Read a tag's name (lower case) from `at` and its attributes; false when
    // the text ends inside the tag (the parser then drops it). In a start
    // tag, attributes that repeat a name are marked to be blanked; the
    // parser compares each name with those before it, which is counted.
    bool readTag(std::size_t at, Token& tag, std::size_t open, bool start) {
        const std::size_t n = html_.size();
        while (at < n && !ascii::isSpace(html_[at]) && html_[at] != '/' && html_[at] != '>') {
            tag.name.push_back(ascii::lower(html_[at]));
            ++at;
        }
        tag.tag = tags::number(tag.name);
        names_.clear();
        many_.clear();
        std::string name;
        const std::size_t blanksBefore = blanks_.size();
        Attribute attribute;
        for (;;) {
            const Next next = nextAttribute(at, n, attribute, tag.selfClosing);
            if (next == Next::End) {
                tag.end = at;
                if (start && tag.attributes > 0) {
                    if (readTags_.empty()) readTags_.resize(n);
                    readTags_[open] = true;
                }
                return true;
            }
            if (next == Next::TextEnds) break;
            nameOf(attribute.from, attribute.nameEnd, name);
            steps_ += tag.attributes;
            if (!within(open)) break;
            if (!seen(name)) {
                ++tag.attributes;
            } else if (start) {
                blanks_.push_back({attribute.from, attribute.to, open});
            }
        }
        blanks_.resize(blanksBefore);
        return false;
    }

    // See PagePass::Reading::unreadMerge. Each tag is read up to the next
    // html or body tag at most (past it, it counts as running into it), so
    // the page is read once.
    bool unreadMerge(const std::vector<PagePass::Reading::Blank>& blanks) const {
        std::vector<std::size_t> merges;
        for (std::size_t at = html_.find('<'); at < end_; at = html_.find('<', at + 1)) {
            if (PagePass::mergesAttributes(html_.substr(0, end_), at)) merges.push_back(at);
        }
        for (std::size_t i = 0; i < merges.size(); ++i) {
            const std::size_t open = merges[i];
            if (!readTags_.empty() && readTags_[open]) continue;
            const std::size_t limit = i + 1 < merges.size() ? merges[i + 1] : end_;
            std::size_t at = open + 5;
            std::size_t attributes = 0;
            Attribute attribute;
            bool selfClosing = false;
            Next next;
            while ((next = nextAttribute(at, limit, attribute, selfClosing)) == Next::Attribute) ++attributes;
            if (next == Next::TextEnds && limit == end_) continue;  // the parser drops it
            if (next == Next::TextEnds || attributes > 1) return true;
            auto blank = std::lower_bound(blanks.begin(), blanks.end(), open,
                                          [](const auto& b, std::size_t from) { return b.to <= from; });
            if (blank != blanks.end() && blank->from < at) return true;
        }
        return false;
    }

    // Whether a tag's attribute name came before (and remember it).
    bool seen(const std::string& name) {
        if (many_.empty()) {
            if (std::find(names_.begin(), names_.end(), name) != names_.end()) return true;
            names_.push_back(name);
            if (names_.size() > 16) many_.insert(names_.begin(), names_.end());
            return false;
        }
        return !many_.insert(name).second;
    }

    // Whether the end tag `name` stands at `at`: "</name" followed by a
    // space, "/" or ">".
    bool isEndTagOf(std::size_t at, std::string_view name) const {
        if (!startsWith(at, "</") || at + 2 + name.size() >= html_.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (ascii::lower(html_[at + 2 + i]) != name[i]) return false;
        }
        const char next = html_[at + 2 + name.size()];
        return ascii::isSpace(next) || next == '/' || next == '>';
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
                for (std::size_t i = 0; i < 6 && script; ++i) script = ascii::lower(html_[lt + 1 + i]) == "script"[i];
                const char next = html_[lt + 7];
                if (script && (ascii::isSpace(next) || next == '/' || next == '>')) {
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
    // title...), or `end` for any other; the end of the page for plaintext.
    std::size_t skipText(Tag tag, std::size_t end) const {
        if (tag == GUMBO_TAG_SCRIPT) return scriptEnd(end);
        if (is(tag, RawText)) return rawTextEnd(end, gumbo_normalized_tagname(tag));
        if (tag == GUMBO_TAG_PLAINTEXT) return html_.size();
        return end;
    }

    // Whether the parser is in a select, where it takes only options, option
    // groups and scripts.
    bool inSelect() const {
        const Tag top = stack_.top().tag;
        if (stack_.top().space != Space::Html ||
            (top != GUMBO_TAG_SELECT && top != GUMBO_TAG_OPTION && top != GUMBO_TAG_OPTGROUP))
            return false;
        const long select = stack_.find(GUMBO_TAG_SELECT);
        return select != OpenElements::kNone && select >= stack_.size() - 3;
    }

    // Tags a select takes.
    static bool inSelectTakes(Tag tag, bool start) {
        switch (tag) {
            case GUMBO_TAG_OPTION:
            case GUMBO_TAG_OPTGROUP:
            case GUMBO_TAG_SELECT:
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_TEMPLATE:
            case GUMBO_TAG_TABLE: return true;
            case GUMBO_TAG_INPUT:
            case GUMBO_TAG_KEYGEN:
            case GUMBO_TAG_TEXTAREA: return start;
            default: return is(tag, TablePart);
        }
    }

    // The check of the formatting list's last entry, before most start tags
    // and every character.
    std::size_t lastEntryCheck() const {
        const long entry = stack_.topFormatting();
        return entry == OpenElements::kNone ? 0 : static_cast<std::size_t>(entry) + 1;
    }

    void count(long steps) { steps_ += static_cast<std::size_t>(std::max(steps, 0L)); }

    std::size_t startTag(const Token& token) {
        const Tag tag = token.tag;
        const std::size_t end = token.end;
        steps_ += lastEntryCheck();
        // The parser merges these into the elements it opened by itself.
        if (tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_FRAMESET)
            return end;
        if (inForeignContent() && is(tag, LeavesForeign)) {
            while (inForeignContent()) stack_.popTop();
        }
        Space space = Space::Html;
        if (tag == GUMBO_TAG_SVG) {
            space = Space::Svg;
        } else if (tag == GUMBO_TAG_MATH) {
            space = Space::Math;
        } else if (inForeignContent()) {
            space = stack_.top().space;
        }
        if (space != Space::Html) {
            if (!token.selfClosing) stack_.push(OpenElements::Entry{tag, space, false, false, token.name});
            return end;
        }
        if (inSelect() && !inSelectTakes(tag, true)) return end;  // ignored inside a select
        const unsigned props = properties(tag);
        if (!(props & (ClosesParagraph | TablePart)) && tag != GUMBO_TAG_LI && tag != GUMBO_TAG_DD &&
            tag != GUMBO_TAG_DT && tag != GUMBO_TAG_TABLE)
            reconstruct();
        if ((props & TablePart) && !stack_.inTable()) return end;  // ignored outside a table
        // Tags that clear the stack back to a table's context, or look for
        // an open li, dd or dt, walk as far as the scope's boundary.
        if ((props & TablePart) || tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT)
            count(stack_.walkTo(stack_.scopeBoundary()));
        if (props & ClosesParagraph) {
            // The parser looks for an open p in button scope.
            count(stack_.walkTo(std::max(stack_.find(GUMBO_TAG_P), stack_.buttonScopeBoundary())));
        }
        if (props & Void) return end;
        for (int i = 0; i < 2 && stack_.top().space == Space::Html && closesTop(tag, stack_.top().tag); ++i)
            stack_.popFrom(stack_.size() - 1);
        OpenElements::Entry element{tag, space, false, false, {}};
        if (props & Formatting) {
            // Compared with the list's entries and their attributes.
            steps_ += stack_.formatting() * (1 + token.attributes);
            element.formatting = true;
        }
        stack_.push(std::move(element));
        return skipText(tag, end);
    }

    // Close the elements from `at` up (html and body stay open) for the end
    // tag of the one at `at`. Formatting elements above it stay on the
    // parser's list, to be reopened; a cell, a caption or an object ends the
    // list's entries after it.
    void closeTo(long at) {
        at = std::max(at, 2L);
        count(stack_.walkTo(at));
        if (at >= stack_.size()) return;
        const Tag closing = stack_.entry(at).tag;
        if (closing == GUMBO_TAG_TD || closing == GUMBO_TAG_TH || closing == GUMBO_TAG_CAPTION ||
            closing == GUMBO_TAG_APPLET || closing == GUMBO_TAG_OBJECT || closing == GUMBO_TAG_MARQUEE ||
            closing == GUMBO_TAG_TEMPLATE) {
            reopen_.clear();
        } else {
            const std::size_t first = reopen_.size();
            for (long i = stack_.size() - 1; i > at; --i) {
                const auto& entry = stack_.entry(i);
                if (entry.formatting && !entry.removed) reopen_.push_back(entry.tag);
            }
            std::reverse(reopen_.begin() + static_cast<long>(first), reopen_.end());
            // The parser keeps three of a kind on its list, and a reopened
            // element is a node (bounded by the node and memory bounds): the
            // model keeps the latest few, so that its own work stays
            // constant per token.
            if (reopen_.size() > kReopened)
                reopen_.erase(reopen_.begin(), reopen_.end() - static_cast<long>(kReopened));
        }
        stack_.popFrom(at);
    }

    // The parser reopens the formatting elements closed around it (each
    // found not open by a search of the stack) before a text and most start
    // tags: each a copy, opened inside the one before.
    void reconstruct() {
        if (reopen_.empty()) return;
        steps_ += reopen_.size() * stack_.depth();
        for (Tag tag : reopen_) stack_.push(OpenElements::Entry{tag, Space::Html, true, false, {}});
        reopen_.clear();
    }

    // An end tag the parser ignores, found out by walking `steps` entries.
    void ignore(long steps) { count(steps); }

    void endTag(const Token& token) {
        using Scope = OpenElements::Scope;
        const Tag tag = token.tag;
        // In foreign content an end tag closes the foreign element of its name
        // above the HTML ones; failing that, the HTML rules apply.
        if (stack_.top().space != Space::Html) {
            const long foreign = stack_.findForeign(token.name);
            if (foreign != OpenElements::kNone) return closeTo(foreign);
        }
        const unsigned props = properties(tag);
        switch (tag) {
            case GUMBO_TAG_BR: return;  // the parser makes a br of it
            case GUMBO_TAG_P: {
                // Without a p in button scope the parser makes an empty one.
                const long at = stack_.find(GUMBO_TAG_P);
                if (stack_.inScope(at, Scope::Button)) return closeTo(at);
                return ignore(stack_.walkTo(stack_.buttonScopeBoundary()));
            }
            case GUMBO_TAG_BODY:
            case GUMBO_TAG_HTML:
            case GUMBO_TAG_HEAD: return ignore(stack_.walkTo(stack_.scopeBoundary()));
            default: break;
        }
        if (inSelect() && !inSelectTakes(tag, false)) return ignore(0);
        if (tag == GUMBO_TAG_FORM) {
            // The parser takes the form out of its stack, leaving what is
            // open inside it.
            const long form = stack_.find(GUMBO_TAG_FORM);
            if (stack_.find(GUMBO_TAG_TEMPLATE) == OpenElements::kNone) {
                count(stack_.walkTo(stack_.scopeBoundary()));
                if (stack_.inScope(form, Scope::Default)) stack_.remove(form);
                return;
            }
            if (stack_.inScope(form, Scope::Default)) return closeTo(form);
            return ignore(stack_.walkTo(stack_.scopeBoundary()));
        }
        if ((props & TablePart) || tag == GUMBO_TAG_TABLE) {
            const long at = stack_.find(tag);
            if (stack_.inTable() && stack_.inScope(at, Scope::Table)) return closeTo(at);
            if (!stack_.inTable()) return anyOtherEndTag(tag);
            return ignore(stack_.walkTo(stack_.scopeBoundary()));
        }
        if (tag == GUMBO_TAG_TEMPLATE) {
            const long at = stack_.find(tag);
            if (at != OpenElements::kNone) closeTo(at);
            return;
        }
        if (props & Heading) {
            const long at = stack_.findHeading();
            if (stack_.inScope(at, Scope::Default)) return closeTo(at);
            return ignore(stack_.walkTo(stack_.scopeBoundary()));
        }
        if (tag == GUMBO_TAG_LI || (props & ScopedEnd)) {
            const long at = stack_.find(tag);
            const Scope scope = tag == GUMBO_TAG_LI ? Scope::ListItem : Scope::Default;
            if (stack_.inScope(at, scope)) return closeTo(at);
            return ignore(stack_.walkTo(stack_.scopeBoundary()));
        }
        if (props & Formatting) {
            const long at = stack_.find(tag);
            // The adoption agency: up to eight rounds, each looking for the
            // element in the list and the stack.
            if (at == OpenElements::kNone || at != stack_.size() - 1)
                steps_ += 8 * (stack_.formatting() + stack_.depth());
            if (at == OpenElements::kNone) return anyOtherEndTag(tag);
            // Closed with what is above it when no special element stands
            // above it; otherwise the parser's adoption agency moves things
            // around, and the model keeps what it has.
            if (stack_.inScope(at, Scope::Default) && stack_.topSpecial() < at) closeTo(at);
            return;
        }
        anyOtherEndTag(tag);
    }

    // Any other end tag closes the element of its tag when no special
    // element stands above it, and is ignored otherwise.
    void anyOtherEndTag(Tag tag) {
        const long at = stack_.find(tag);
        const long special = stack_.topSpecial();
        if (at != OpenElements::kNone && at >= special) return closeTo(at);
        ignore(stack_.walkTo(special));
    }

    std::string_view html_;
    const std::size_t budget_;
    OpenElements stack_;
    std::size_t steps_ = 0;
    std::size_t end_ = 0;
    std::size_t attributes_ = 0;  // of the start tags read, repeats not counted
    std::vector<PagePass::Reading::Blank> blanks_;
    std::vector<bool> readTags_;
    static constexpr std::size_t kReopened = 16;
    std::vector<Tag> reopen_;  // formatting elements closed but on the parser's list
    std::vector<std::string> names_;
    std::unordered_set<std::string> many_;
};

}  // namespace

PagePass::Reading PagePass::read(std::string_view page, std::size_t stepBudget) { return Pass(page, stepBudget).run(); }

bool PagePass::mergesAttributes(std::string_view page, std::size_t at) {
    if (at + 5 >= page.size() || page[at] != '<') return false;
    const char next = page[at + 5];
    if (!ascii::isSpace(next) && next != '/' && next != '>') return false;
    const std::string name = ascii::lower(std::string(page.substr(at + 1, 4)));
    return name == "html" || name == "body";
}

}  // namespace web
