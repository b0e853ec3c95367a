// Reading and writing property lists in the platform's own formats (XML and
// binary) through libplist. Reading detects the format; damaged input gives an
// error value, never a crash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace foundation {

enum class PlistFormat { Xml, Binary };

// The outcome of a read: a value, or the reason there is none.
struct PlistReadResult {
    std::optional<PlistValue> value;
    std::string error;  // empty when value holds
    explicit operator bool() const { return value.has_value(); }
};

class PropertyList {
public:
    // Parse XML or binary property-list bytes.
    static PlistReadResult parse(std::string_view bytes);
    // Read and parse a file (a missing or unreadable file is an error too).
    static PlistReadResult readFile(const std::string& path);

    // The bytes of `value` in the given format.
    static std::string serialize(const PlistValue& value, PlistFormat format = PlistFormat::Xml);
    // Write `value` to `path` atomically (files::writeFileAtomically).
    static bool writeFile(const std::string& path, const PlistValue& value,
                          PlistFormat format = PlistFormat::Xml, std::string* error = nullptr);
};

}  // namespace foundation
