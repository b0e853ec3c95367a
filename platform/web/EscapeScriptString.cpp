/*
 * Builds the literal in one pass over the bytes: short escapes first, then the two three-byte line
 * separators, then other control bytes; whatever is left, other UTF-8 included, is copied
 * unchanged.
 */
#include "platform/web/EscapeScriptString.h"

#include <cstdio>

namespace web {

std::string escapeScriptString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte such as 0xE2 would be negative, miss the separator test and
        // pass as below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '\'': out += "\\'"; continue;
            case '"': out += "\\\""; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in a script.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // The loop's ++i passes the third byte.
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace web
