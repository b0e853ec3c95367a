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

    static std::string toUtf8(JSStringRef ref);
    // The script's string conversion of `value`; nothing when it threw (the
    // exception is stored in *exception when given).
    static bool valueToUtf8(JSContextRef ctx, JSValueRef value, std::string& out,
                            JSValueRef* exception);

private:
    JsString() = default;
    JSStringRef ref_ = nullptr;
};

}  // namespace web
