// The sets of tag names the HTML parser's rules name (void elements,
// formatting elements, special elements...), as the page pass and the
// document look them up, and the name of an element the parser built.
#pragma once

#include <bitset>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

namespace web::tags {

// A set of tag names, looked up by the parser's own number for the name (one
// perfect hash), with the few names it has no number for kept aside.
class NameSet {
public:
    NameSet(std::initializer_list<std::string_view> names);
    bool contains(std::string_view name) const;

private:
    std::bitset<GUMBO_TAG_LAST + 1> tags_;
    std::vector<std::string_view> others_;
};

// The parser's number for a tag name (GUMBO_TAG_UNKNOWN for names it does
// not know).
GumboTag number(std::string_view name);

// An element's name as the parser built it, lower case. A name the parser
// does not know is taken from the text of its tag: when the parser read
// `read`, a copy of `page` with some bytes changed at the same offsets, from
// the page's own.
std::string nameOf(const GumboElement& element, std::string_view read, std::string_view page);

const NameSet& voidElements();
// Elements the tree builder keeps on its list of active formatting elements.
const NameSet& formattingElements();
// Elements the tree builder treats as special: an end tag of another name
// does not close anything past them.
const NameSet& specialElements();
// End tags that, in a page's body, close the element of their name when it
// is in scope, with everything opened after it, and are ignored otherwise.
const NameSet& scopedEndTags();
// The parts of a table: start tags the parser ignores outside a table (or a
// template), end tags that close their element when it is in table scope.
const NameSet& tableParts();
// Start tags that close an open p first.
const NameSet& closesParagraph();
// Start tags that end foreign (SVG, MathML) content.
const NameSet& leavesForeignContent();
// Elements that start and end a line of the text a page shows.
const NameSet& blockElements();

inline bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

}  // namespace web::tags
