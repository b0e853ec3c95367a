// A flat XML reader: parses a document at once and keeps, for each element
// that holds text, the element's name and its text (a later element of the
// same name replaces an earlier one). Built on libxml2's event-driven (SAX)
// parser with network access, DTD loading and entity substitution off.
#pragma once

#include <map>
#include <string>
#include <string_view>

class XMLHelper {
public:
    using Dictionary = std::map<std::string, std::string>;

    // Parse the bytes of an XML document to its end (or to its first
    // well-formedness error, keeping what was read before it), replacing the
    // dictionary of an earlier parse.
    //
    // An element's text is its character data (CDATA sections included) since
    // the last tag, so that the text of an element that arrives in several runs
    // (around an entity reference, a CDATA section, a change of character
    // range) is read whole. At the end of each element the text is kept under
    // the element's name unless it is exactly "\n", or white space after the
    // element's last child element (the line break and indentation before the
    // closing tag of an element that holds elements), or the element is named
    // "root".
    void startParse(std::string_view data);

    // The dictionary of the last parse (empty before any).
    const Dictionary& getDict() const { return dictionary_; }

private:
    struct Events;
    friend struct Events;

    Dictionary dictionary_;
    std::string contentString_;
    bool afterChild_ = false;  // an element has ended since the last start tag
};
