/*
 * Moves text between UTF-8 and the UTF-16 strings of JavaScriptCore. One decoder serves both the
 * constructor and utf16Length, so a length measured beforehand matches the string built later.
 * Script values come back through valueToUtf8, which has the engine convert them, wraps the result
 * so that it is released on every path, checks its length and only then encodes it. An object
 * holds at most one engine reference, which its destructor releases.
 */
#include "platform/web/JsString.h"

#include <cstdint>
#include <vector>

#include "platform/foundation/TextEncoding.h"

namespace web {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; advances `i`; U+FFFD for a bad sequence
// (one byte is consumed then).
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte needed is at i + extra, so that index must exist. E2 82 at the end of the text
    // (extra 2, size 2) fails here: E2 gives one U+FFFD, and 82 is then read by itself and gives
    // another.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates are rejected
    // because a lone one would otherwise enter the UTF-16 text.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

}  // namespace

JsString::JsString(std::string_view utf8) {
    std::vector<JSChar> units;
    // Enough for any input: a byte gives at most one unit, and a four-byte sequence gives two.
    units.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = decodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give D83D and the low ten,
            // 0x200, give DE00.
            cp -= 0x10000;
            units.push_back(static_cast<JSChar>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(cp));
        }
    }
    ref_ = JSStringCreateWithCharacters(units.data(), units.size());
}

JsString JsString::adopt(JSStringRef ref) {
    JsString s;
    s.ref_ = ref;
    return s;
}

JsString::~JsString() {
    if (ref_) JSStringRelease(ref_);
}

// The source is emptied so that its destructor does not release the same reference again.
JsString::JsString(JsString&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }

std::string JsString::utf8() const { return toUtf8(ref_); }

std::string JsString::toUtf8(JSStringRef ref) {
    std::string out;
    if (!ref) return out;
    const JSChar* units = JSStringGetCharactersPtr(ref);
    std::size_t length = JSStringGetLength(ref);
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t u = units[i];
        // A high surrogate that is last, or not followed by a low one, falls to the next branch;
        // the unit after it is then examined by itself.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        foundation::TextEncoding::appendUtf8(out, u);
    }
    return out;
}

bool JsString::valueToUtf8(JSContextRef ctx, JSValueRef value, std::string& out,
                           JSValueRef* exception) {
    // Kept locally because the caller may pass no place for the exception. On failure `out` is
    // left as it was.
    JSValueRef thrown = nullptr;
    JSStringRef ref = JSValueToStringCopy(ctx, value, &thrown);
    if (!ref) {
        if (exception) *exception = thrown;
        return false;
    }
    JsString string = adopt(ref);
    // Measured before its characters are read: an engine string of one byte
    // a character is widened to two when they are.
    const std::size_t length = JSStringGetLength(ref);
    if (length > MaxBridgeUnits) {
        if (exception) *exception = tooLongError(ctx, length);
        return false;
    }
    out = string.utf8();
    return true;
}

std::size_t JsString::utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) units += decodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
    return units;
}

JSValueRef JsString::tooLongError(JSContextRef ctx, std::size_t units, const char* qualifier) {
    JsString message("a string of " + std::string(qualifier) + std::to_string(units) +
                     " characters is too long to pass between the page and the application (the most is " +
                     std::to_string(MaxBridgeUnits) + ")");
    JSValueRef args[] = {JSValueMakeString(ctx, message.get())};
    JsString rangeError("RangeError");
    // Looked up on the global object, where a script can replace or delete it, so the result is
    // checked and a plain Error is the fallback.
    JSValueRef constructor = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), rangeError.get(), nullptr);
    JSObjectRef error = nullptr;
    if (constructor && JSValueIsObject(ctx, constructor)) {
        error = JSObjectCallAsConstructor(ctx, JSValueToObject(ctx, constructor, nullptr), 1, args, nullptr);
    }
    return error ? error : JSObjectMakeError(ctx, 1, args, nullptr);
}

}  // namespace web
