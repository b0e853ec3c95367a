// JSON text from outside (another app's result, a server's answer, a file a
// person can edit) read with a bound on its nesting: a value nested deeper
// than any real one costs stack in every walk over it, printing included, so
// it is refused while it is read.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace foundation {

// The most objects and arrays nested in a value read from outside; the same
// bound as the SDK's wire codec.
constexpr int MaximumJSONNesting = 512;

// The value of `text`, or a discarded value (is_discarded()) when the text is
// not JSON or nests deeper than MaximumJSONNesting. Never throws.
nlohmann::json parseBoundedJSON(std::string_view text);

}  // namespace foundation
