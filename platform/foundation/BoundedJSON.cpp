/*
 * Parses JSON through a SAX builder that counts the open containers, and turns both a syntax error
 * and excess nesting into one discarded value.
 */
#include "platform/foundation/BoundedJSON.h"

namespace foundation {

namespace {

// nlohmann's own tree builder, stopped at the first container past the bound.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    // The false switches off the base builder's exceptions, so a syntax error comes back as a
    // false result.
    explicit DepthLimitedBuilder(nlohmann::json& result)
        : nlohmann::detail::json_sax_dom_parser<nlohmann::json>(result, false) {}

    bool start_object(std::size_t elements) {
        // Counted before building: the 512th nested container is accepted, the 513th returns false
        // and stops the parse.
        return ++depth_ <= MaximumJSONNesting && json_sax_dom_parser::start_object(elements);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        return ++depth_ <= MaximumJSONNesting && json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    int depth_ = 0;
};

}  // namespace

nlohmann::json parseBoundedJSON(std::string_view text) {
    nlohmann::json value;
    DepthLimitedBuilder builder(value);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &builder);
    } catch (const nlohmann::json::exception&) {
        ok = false;
    }
    // `value` may hold a partly built tree here, so a fresh value is returned.
    if (!ok) return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

}  // namespace foundation
