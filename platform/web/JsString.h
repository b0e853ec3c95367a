// A JavaScriptCore string owned for its lifetime, made from and read back as
// UTF-8. Conversions are lenient: a byte that is not part of a valid UTF-8
// sequence, and an unpaired UTF-16 surrogate, become U+FFFD, so page text of
// any kind reaches the script engine and comes back without failing. Embedded
// NUL characters are kept.
#pragma once

#include <string>
#include <string_view>

#include <JavaScriptCore/JavaScript.h>

namespace web {

class JsString {
public:
    explicit JsString(std::string_view utf8);
    // Takes over a string that the caller owns (one returned by a ...Copy call).
    static JsString adopt(JSStringRef ref);
    ~JsString();
    JsString(const JsString&) = delete;
    JsString& operator=(const JsString&) = delete;
    JsString(JsString&& other) noexcept;
    JsString& operator=(JsString&&) = delete;

    JSStringRef get() const { return ref_; }
    std::string utf8() const;

    // The longest string that crosses between the pages' scripts and native
    // code in one piece, in either direction: 8 Mi UTF-16 code units (16 MiB
    // as the engine hands it over, up to 24 MiB as UTF-8). What the pages
    // pass (titles, addresses, account texts) is a few hundred characters.
    static constexpr std::size_t MaxBridgeUnits = std::size_t{8} << 20;

    static std::string toUtf8(JSStringRef ref);
    // The script's string conversion of `value`; nothing when it threw or
    // when the string is longer than MaxBridgeUnits (the exception, a
    // RangeError for a string too long, is stored in *exception when given).
    static bool valueToUtf8(JSContextRef ctx, JSValueRef value, std::string& out,
                            JSValueRef* exception);

    // The number of UTF-16 units of a UTF-8 text, as JsString makes them.
    static std::size_t utf16Length(std::string_view utf8);
    // The RangeError for a string of `units` (or `qualifier` + units) too
    // long to cross between the pages' scripts and native code.
    static JSValueRef tooLongError(JSContextRef ctx, std::size_t units, const char* qualifier = "");

private:
    JsString() = default;
    JSStringRef ref_ = nullptr;
};

}  // namespace web
