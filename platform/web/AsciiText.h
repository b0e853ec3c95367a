// The ASCII rules that HTML applies to markup: its white space, letters and
// case folding (tag and attribute names fold A-Z only), shared by the page
// pass, the tag sets and the document.
#pragma once

#include <string>
#include <string_view>

namespace web::ascii {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

// The text with each run of white space made one blank, none at either end.
inline std::string collapseWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace web::ascii
