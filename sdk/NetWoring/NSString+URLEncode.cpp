/*
 * Hashes, escapes, trims and validates text, finds the SDK's resource bundle and builds the signed
 * query for the web pages. The helpers keep no changing state: both public trimming functions
 * share one template and differ only in the character test, and both bundle lookups ask the main
 * bundle anew at each call. The query builder ties several parts together, taking the player's
 * name and the game id from ShareVale and signing through md5String, which in turn prints its
 * digest with stringFromBytes.
 */
#include "sdk/NetWoring/NSString+URLEncode.h"

#include <cstdio>
#include <regex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/QXSettings.h"

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool isSpaceTabOrNewline(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <typename Pred>
std::string trimmed(const std::string& text, Pred pred) {
    // The kept part is [begin, end). On text made up wholly of trimmed characters begin reaches
    // end, and the result is empty.
    std::size_t begin = 0, end = text.size();
    while (begin < end && pred(text[begin])) ++begin;
    while (end > begin && pred(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool wholeMatch(const std::string& text, const char* pattern) {
    // The whole text must match, not just a part of it. The pattern is compiled at each call.
    return std::regex_match(text, std::regex(pattern, std::regex::ECMAScript));
}

std::optional<std::string> sdkBundlePath() {
    auto path = foundation::Bundle::main()->pathForResource("QXSDK", "bundle");
    // An empty path counts as no bundle, so callers need to test only for absence.
    if (path && !path->empty()) return path;
    return std::nullopt;
}

}  // namespace

std::string stringFromBytes(const std::uint8_t* bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    // Two digits and the closing NUL; "%02x" keeps the leading zero, so byte 10 becomes "0a" and
    // the length is always twice the input's.
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

std::string md5String(const std::string& text) {
    // Without a NUL, find gives npos and substr keeps the whole text.
    const std::string upToNul = text.substr(0, text.find('\0'));
    const foundation::Bytes digest = foundation::Digest::md5(upToNul);
    return stringFromBytes(digest.data(), digest.size());
}

std::optional<std::string> URLEncodedString(const std::string& text) {
    return foundation::TextEncoding::percentEscapeGb18030(text, ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`");
}

bool isEmptyOrWhitespace(const std::optional<std::string>& text) {
    return !text || trimmed(*text, isSpaceOrTab).empty();
}

std::string trimmedWhitespaceString(const std::string& text) { return trimmed(text, isSpaceOrTab); }

std::string trimmedWhitespaceAndNewlineString(const std::string& text) {
    return trimmed(text, isSpaceTabOrNewline);
}

bool isTelephone(const std::string& text) {
    // One match is enough. The first four patterns take 11-digit mobile numbers, the last a
    // landline with its area code: "01012345678" reads as "0", "10" and eight digits. Separators
    // and a country prefix are refused.
    static const char* patterns[] = {
        "^1(3[0-9]|5[0-35-9]|8[025-9])\\d{8}$",
        "^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\\d)\\d{7}$",
        "^1(3[0-2]|5[256]|8[56])\\d{8}$",
        "^1((33|53|8[09])[0-9]|349)\\d{7}$",
        "^0(10|2[0-5789]|\\d{3})\\d{7,8}$",
    };
    for (const char* pattern : patterns)
        if (wholeMatch(text, pattern)) return true;
    return false;
}

bool isEmail(const std::string& text) {
    // No address is longer than 254 characters; longer texts are not
    // matched at all.
    if (text.size() > 254) return false;
    // The pattern lists lowercase letters only, so a lowered copy is matched and the caller's text
    // stays as it is.
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return wholeMatch(lower,
        "(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "|\"(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21\\x23-\\x5b\\x5d-\\x7f]"
        "|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])*\")"
        "@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?"
        "|\\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
        "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:"
        "(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21-\\x5a\\x53-\\x7f]"
        "|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])+)\\])");
}

// True means that the text meets the length and character rules; callers must not take true as a
// rejection. Text that does not convert to UTF-16 gives false.
bool isWeakPswd(const std::string& text) {
    auto units = foundation::TextEncoding::utf8ToUtf16(text);
    if (!units) return false;
    std::size_t characters = 0;
    bool digit = false, letter = false;
    for (char16_t u : *units) {
        if (u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029) return false;
        // Skipping it makes an emoji stored as two units count once: "abc12" followed by one such
        // emoji has 6 characters and passes.
        if (u >= 0xDC00 && u <= 0xDFFF) continue;  // second half of a pair
        ++characters;
        digit = digit || (u >= u'0' && u <= u'9');
        letter = letter || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    }
    return digit && letter && characters >= 6 && characters <= 20;
}

std::string getImagePath(const std::string& name) {
    // The result is a relative name, not the full path that getBundlePath() gives.
    if (sdkBundlePath()) return "QXSDK.bundle/" + name;
    return name;
}

std::string getBundlePath() {
    if (auto path = sdkBundlePath()) return *path;
    return foundation::Bundle::main()->bundlePath();
}

std::string getWebViewURLArgument() {
    // One time value for both the visible login time and the signature.
    const double t = foundation::RunLoop::main().timeIntervalSince1970();
    char time[32];
    // Rounded to whole seconds, so 1500000000.6 becomes "1500000001".
    std::snprintf(time, sizeof time, "%.0f", t);
    auto store = ShareVale::sharedInstance();
    // A missing name or game id is sent as an empty value; the query keeps its four parameters.
    const std::string userName = store->userName().value_or("");
    const std::string gameID = store->gameID().value_or("");
    // The parts are hashed as one text, so their names, order and separators all shape the sign
    // and must stay as the receiver computes them.
    const std::string sign =
        md5String("username=" + userName + "&appkey=" + QXSettings::webSignKey() + "&logintime=" + time);
    // The name is signed as it is and escaped in the query, so that "&", "#",
    // "+", "%" or non-ASCII letters in it neither break the query nor the sign.
    return "?gameid=" + foundation::TextEncoding::percentEscapeUnreserved(gameID) +
           "&username=" + foundation::TextEncoding::percentEscapeUnreserved(userName) + "&logintime=" + time +
           "&sign=" + sign;
}
