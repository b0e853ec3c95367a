/*
 * Converts text between UTF-8, UTF-16 and GB 18030, and writes and undoes percent escapes for
 * URLs. One strict reader, decodeUtf8, steps through UTF-8 for both the validity check and the
 * UTF-16 conversion. GB 18030 goes through iconv in convert, and the escaping functions share
 * escapeBytes and differ in which bytes they keep. No state lives between calls, and the functions
 * that return an optional give nothing, never partial text, when the input fails.
 */
#include "platform/foundation/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/foundation/Digest.h"

namespace foundation {
namespace {

// Decode one UTF-8 sequence at `i`; -1 when invalid (overlong forms,
// surrogates and values above U+10FFFF included).
long decodeUtf8(std::string_view s, std::size_t& i) {
    // Plain char may be signed, so bytes from 0x80 up would turn negative and break the
    // comparisons and shifts below.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    long cp;
    long min;
    // The lead byte gives the length, and `min` is the smallest code point that needs that length.
    // C0 AF would decode to 0x2F, below the two-byte minimum of 0x80, so it is refused as
    // overlong.
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    // `i + extra` is the index of the last byte needed. E2 82 alone at index 0 needs index 2 of a
    // two-byte text, so it is cut short and invalid.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = byte(i + k);
        if ((d & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    // `i` moves only on success; after -1 it still points at the bad sequence.
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::vector<char> buffer(4096);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    bool ok = true;
    // iconv moves `src` and lowers `srcLeft` itself. E2BIG only means that the buffer is full, so
    // its content is kept and the next pass goes on with an empty buffer.
    while (srcLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;  // EILSEQ or EINVAL: input that does not convert
            break;
        }
    }
    // Flush any pending shift state.
    for (bool more = ok; more;) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        // A null input asks iconv for the bytes that return the output to its initial state. This
        // repeats only while the buffer is too small, and is skipped after a failed conversion.
        std::size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        more = r == static_cast<std::size_t>(-1) && errno == E2BIG;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that may stand in a URL as they are.
bool isUrlCharacter(unsigned char c) {
    // strchr also matches the string's terminating zero, so without the test of `c` a NUL byte
    // would count as a URL character and stay unescaped. "%" is in the list, so text such as "%20"
    // passes through unchanged.
    return isAlnum(c) || (c && std::strchr("-_.!~*'();/?:@&=+$,%#", c));
}

// Which bytes stay as they are.
enum class Keep { UrlCharacters, Unreserved, Nothing };

std::string escapeBytes(std::string_view bytes, std::string_view extra, Keep which) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        bool keep = false;
        // Keep::Nothing matches neither branch, so every byte is escaped. `extra` counts only with
        // Keep::UrlCharacters.
        if (which == Keep::Unreserved)
            keep = isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        else if (which == Keep::UrlCharacters)
            keep = isUrlCharacter(c) && extra.find(ch) == std::string_view::npos;
        if (keep) {
            out += ch;
        } else {
            out += '%';
            Digest::appendHex(out, c, true);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool TextEncoding::isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size())
        if (decodeUtf8(bytes, i) < 0) return false;
    return true;
}

std::optional<std::u16string> TextEncoding::utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        long cp = decodeUtf8(utf8, i);
        if (cp < 0) return std::nullopt;
        if (cp >= 0x10000) {
            // A code point above U+FFFF is split into two ten-bit halves. U+1F600 leaves 0xF600,
            // which gives 0xD800 + 0x3D and 0xDC00 + 0x200, the pair D83D DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Surrogate values are not checked here, so callers must join pairs first, as utf16ToUtf8 does.
void TextEncoding::appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> TextEncoding::utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        std::uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must be followed at once by a low one. The length test comes first
            // because it guards the reads of the next unit.
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // Steps over the low half; the loop's own increment steps over the high half.
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<std::string> TextEncoding::utf8ToGb18030(std::string_view utf8) {
    // Checking first holds the input to decodeUtf8's rules, whatever iconv itself would accept.
    if (!isValidUtf8(utf8)) return std::nullopt;
    return convert("GB18030", "UTF-8", utf8);
}

std::optional<std::string> TextEncoding::gb18030ToUtf8(std::string_view gb18030) {
    return convert("UTF-8", "GB18030", gb18030);
}

std::string TextEncoding::percentEscape(std::string_view utf8, std::string_view extraToEscape) {
    return escapeBytes(utf8, extraToEscape, Keep::UrlCharacters);
}

std::optional<std::string> TextEncoding::percentEscapeGb18030(std::string_view utf8,
                                                              std::string_view extraToEscape) {
    if (!isValidUtf8(utf8)) return std::nullopt;
    // ASCII characters follow the URL rules; every byte of a non-ASCII
    // character's GB 18030 form is escaped, including trail bytes that happen to
    // fall in the ASCII range (the second byte of 0x81 0x40, the digits of the
    // four-byte forms).
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t start = i;
        // The text is taken in alternating ASCII and non-ASCII runs. In valid UTF-8 every byte of
        // a multi-byte character is at least 0x80, so a run never splits a character, and each run
        // has at least one byte, so the loop always moves on.
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
            out += escapeBytes(utf8.substr(start, i - start), extraToEscape, Keep::UrlCharacters);
            continue;
        }
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80) ++i;
        auto bytes = convert("GB18030", "UTF-8", utf8.substr(start, i - start));
        if (!bytes) return std::nullopt;
        out += escapeBytes(*bytes, {}, Keep::Nothing);
    }
    return out;
}

std::string TextEncoding::percentEscapeUnreserved(std::string_view utf8) {
    // "%" is not unreserved and becomes "%25", so escaping the same text twice changes it again.
    return escapeBytes(utf8, {}, Keep::Unreserved);
}

std::optional<std::string> TextEncoding::percentDecodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: "%4" has length 2, and index 2 is already past its end.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
    }
    return out;
}

std::optional<std::string> TextEncoding::percentDecode(std::string_view text) {
    auto bytes = percentDecodeBytes(text);
    // Validity is judged on the whole decoded result, because one character may be spread over
    // several escapes, as in "%E2%82%AC".
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace foundation
