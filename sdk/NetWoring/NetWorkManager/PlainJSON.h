// A quick road for the JSON of the SDK's requests and answers, beside
// nlohmann's reader and writer, which stay the judges of every other text and
// value.
//
// The SDK's answers are small objects of texts and whole numbers. nlohmann's
// reader keeps each character it reads for its error messages and goes through
// a general event interface; its writer checks every character's UTF-8 through
// a state table. For the plain case both cost more than the zlib work of the
// whole request. This road reads and writes that case directly:
//  - read() gives exactly the value nlohmann's reader gives (the same kinds of
//    number, the later of two equal keys) for a text it takes, and nothing for
//    any other text: a fraction or exponent, a whole number of more than 18
//    digits, anything nlohmann refuses, nesting deeper than the limit. The
//    caller then hands the text to nlohmann, which parses it or names the
//    fault.
//  - write() gives byte for byte what nlohmann's compact dump() gives, or
//    false for a value holding a floating-point number, binary data, a
//    discarded value, or a text that is not UTF-8; the caller then asks
//    nlohmann, which writes it or reports the fault.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plainjson {

// The object or array `text` holds, with at most `maxDepth` objects and
// arrays nested; nothing when the text is not for this road.
std::optional<nlohmann::json> read(std::string_view text, int maxDepth);

// Appends the compact JSON text of `value` to `out`; false (with `out` holding
// a part of it) when the value is not for this road.
bool write(const nlohmann::json& value, std::string& out);

}  // namespace plainjson
