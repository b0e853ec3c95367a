#include "sdk/PaySDK/XMLHelper.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <mutex>

// The parser's callbacks, with the helper as their user data.
struct XMLHelper::Events {
    static XMLHelper& helper(void* context) { return *static_cast<XMLHelper*>(context); }

    static std::string qualifiedName(const xmlChar* localname, const xmlChar* prefix) {
        std::string name;
        if (prefix) name.append(reinterpret_cast<const char*>(prefix)).push_back(':');
        name.append(reinterpret_cast<const char*>(localname));
        return name;
    }

    static bool isWhiteSpace(const std::string& text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    }

    static void startElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*, int,
                             const xmlChar**, int, int, const xmlChar**) {
        helper(context).contentString_.clear();
        helper(context).afterChild_ = false;
    }

    static void endElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar*) {
        XMLHelper& self = helper(context);
        std::string name = qualifiedName(localname, prefix);
        // The white space that indents the closing tag of an element holding
        // elements is layout, not the element's value.
        const bool layout = self.afterChild_ && !self.contentString_.empty() && isWhiteSpace(self.contentString_);
        if (self.contentString_ != "\n" && !layout && name != "root") self.dictionary_[name] = self.contentString_;
        self.contentString_.clear();
        self.afterChild_ = true;
    }

    static void characters(void* context, const xmlChar* text, int length) {
        if (length > 0) helper(context).contentString_.append(reinterpret_cast<const char*>(text),
                                                              static_cast<std::size_t>(length));
    }
};

void XMLHelper::startParse(std::string_view data) {
    dictionary_.clear();
    contentString_.clear();
    afterChild_ = false;

    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    // Only the element and character events are handled: with no entity
    // declaration, entity lookup, entity resolver or external-subset handler,
    // no entity is ever defined, loaded or substituted, and no DTD is read.
    xmlSAXHandler events{};
    events.initialized = XML_SAX2_MAGIC;
    events.startElementNs = &Events::startElement;
    events.endElementNs = &Events::endElement;
    events.characters = &Events::characters;
    events.ignorableWhitespace = &Events::characters;
    events.cdataBlock = &Events::characters;
    // Parse errors end the parse; they are not printed.
    events.serror = [](void*, auto) {};

    // The first bytes go with the creation so that the encoding is detected.
    const std::size_t head = std::min<std::size_t>(data.size(), 4);
    xmlParserCtxtPtr parser =
        xmlCreatePushParserCtxt(&events, this, data.data(), static_cast<int>(head), nullptr);
    if (!parser) return;
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

    std::string_view rest = data.substr(head);
    do {
        const std::size_t size = std::min<std::size_t>(rest.size(), INT_MAX);
        const bool last = size == rest.size();
        if (xmlParseChunk(parser, rest.data(), static_cast<int>(size), last ? 1 : 0) != 0) break;
        rest.remove_prefix(size);
        if (last) break;
    } while (true);

    // A DTD's entity declarations leave a document of the parser's own behind.
    if (parser->myDoc) xmlFreeDoc(parser->myDoc);
    xmlFreeParserCtxt(parser);
    contentString_.clear();
}
