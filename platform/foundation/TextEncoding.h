// Text encodings: UTF-8 and 16-bit code units, GB 18030 through iconv, and
// percent escaping for URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class TextEncoding {
public:
    static bool isValidUtf8(std::string_view bytes);
    // Nothing for invalid UTF-8 (bad sequences, overlong forms, surrogates).
    static std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
    // Nothing for an unpaired surrogate.
    static std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);
    // Adds the UTF-8 bytes of one code point (up to U+10FFFF) to `out`.
    static void appendUtf8(std::string& out, char32_t codePoint);

    // GB 18030 bytes of UTF-8 text, and back; nothing when the input does not
    // convert.
    static std::optional<std::string> utf8ToGb18030(std::string_view utf8);
    static std::optional<std::string> gb18030ToUtf8(std::string_view gb18030);

    // Percent escaping of the bytes of UTF-8 text: every byte that is not a
    // character allowed in a URL (letters, digits, "-_.!~*'()", ";/?:@&=+$,",
    // "%" and "#") becomes "%" and two upper-case hexadecimal digits, and so does
    // every character of `extraToEscape`.
    static std::string percentEscape(std::string_view utf8, std::string_view extraToEscape = {});
    // The same with non-ASCII characters written in GB 18030: every byte of
    // such a character is escaped (trail bytes in the ASCII range included);
    // nothing when the text is not valid UTF-8.
    static std::optional<std::string> percentEscapeGb18030(std::string_view utf8,
                                                           std::string_view extraToEscape = {});
    // Escape every byte outside the unreserved set (letters, digits, "-._~").
    static std::string percentEscapeUnreserved(std::string_view utf8);

    // Undo percent escapes ("+" stays "+"). Nothing when an escape is malformed
    // or the result is not UTF-8.
    static std::optional<std::string> percentDecode(std::string_view text);
    // Undo percent escapes without looking at what the bytes are.
    static std::optional<std::string> percentDecodeBytes(std::string_view text);
};

}  // namespace foundation
