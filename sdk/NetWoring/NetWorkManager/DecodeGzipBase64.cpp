#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"

#include <climits>
#include <cstdint>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextEncoding.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

namespace {

using foundation::Bytes;

// Deeper answers are refused rather than parsed: no server answer nests like
// that, and the value must stay printable without exhausting the stack.
constexpr int kMaxNesting = 512;

void logJsonError(const std::string& description) {
    foundation::systemLog("JSON序列化失败----" + description);
}

// The reader's error as a description: where and why the text is not JSON,
// without the piece of text it stopped in. An answer may carry a password
// (the login's "c") or a merchant key (the pay ways' "d"), and no log line
// may show one.
std::string describeParseError(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (auto id = text.find("] "); text.rfind("[json.exception.", 0) == 0 && id != std::string::npos)
        text.erase(0, id + 2);
    if (auto lastRead = text.find("; last read:"); lastRead != std::string::npos) text.erase(lastRead);
    return text;
}

// The code units of the key table, built anew for each encode and decode.
std::vector<std::uint16_t> keyCodes() {
    std::vector<std::uint16_t> codes;
    for (const auto& entry : DecodeGzipBase64::getArray()) codes.push_back(entry.empty() ? 0 : entry[0]);
    return codes;
}

bool isSpace(std::uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The base64 text behind the numbers of the wire text (without its first and
// last character), in one pass. Each piece between "_" is read the lenient
// way: leading white space, an optional sign, then the digits up to the first
// other character; no digits read as 0; values beyond the 32-bit range are
// clamped. Nothing when a number leaves the base64 alphabet's range (ASCII);
// the strict decoder judges the rest.
template <typename Unit>
std::optional<std::string> unshift(const Unit* p, const Unit* end) {
    const auto codes = keyCodes();
    std::string text;
    text.reserve(static_cast<std::size_t>(end - p) / 4 + 1);
    std::size_t index = 0;
    for (;;) {
        while (p < end && isSpace(static_cast<std::uint32_t>(*p))) ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        std::int64_t value = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (value <= static_cast<std::int64_t>(INT_MAX) + 1) value = value * 10 + (*p - '0');
        if (negative) value = -value;
        const std::int32_t number = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<std::int32_t>(value);
        // The difference is taken in 32 bits; its low 16 bits are the unit.
        auto unit = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) - codes[index]);
        if (unit > 0x7f) return std::nullopt;
        text.push_back(static_cast<char>(unit));
        index = (index + 1) % codes.size();
        while (p < end && *p != '_') ++p;
        if (p == end) break;
        ++p;
    }
    return text;
}

// The nesting depth of a JSON text exceeds the limit.
bool nestsTooDeep(const std::string& json) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::vector<std::u16string> DecodeGzipBase64::getArray() {
    auto units = foundation::TextEncoding::utf8ToUtf16(codecKeyTable);
    return getArrayFromStr(units ? std::u16string_view(*units) : std::u16string_view());
}

std::vector<std::u16string> DecodeGzipBase64::getArrayFromStr(std::u16string_view text) {
    std::vector<std::u16string> out;
    out.reserve(text.size());
    for (char16_t unit : text) out.emplace_back(1, unit);
    return out;
}

std::optional<Bytes> DecodeGzipBase64::codingJSON(const nlohmann::json& object) {
    std::string json;
    if (!object.is_object() && !object.is_array()) {
        logJsonError("Invalid top-level type in JSON write");
        return std::nullopt;
    }
    try {
        json = object.dump();
    } catch (const nlohmann::json::exception& e) {
        logJsonError(e.what());
        return std::nullopt;
    }

    const std::string base64 = foundation::Digest::base64Encode(json, 64, "\r\n");
    const auto codes = keyCodes();
    std::string wire;
    wire.reserve(base64.size() * 6 + 2);
    wire.push_back('x');
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i) wire.push_back('_');
        std::int32_t number = static_cast<unsigned char>(base64[i]) + codes[i % codes.size()];
        wire += std::to_string(number);
    }
    wire.push_back('y');
    return RDNGzipUtillity::gzipData(foundation::toBytes(wire));
}

std::optional<nlohmann::json> DecodeGzipBase64::decodingJSON(const Bytes& body) {
    auto inflated = RDNGzipUtillity::uncompressZippedData(body);
    if (!inflated || inflated->empty()) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(inflated->data()), inflated->size());

    // The wrapper characters are dropped unread. The wire text is ASCII; any
    // other text is counted in 16-bit units.
    std::optional<std::string> base64;
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii && !foundation::TextEncoding::isValidUtf8(text)) return std::nullopt;
    if (ascii) {
        if (text.size() < 2) return std::nullopt;
        base64 = unshift(text.data() + 1, text.data() + text.size() - 1);
    } else {
        auto units = foundation::TextEncoding::utf8ToUtf16(text);
        if (!units || units->size() < 2) return std::nullopt;
        base64 = unshift(units->data() + 1, units->data() + units->size() - 1);
    }

    std::string json;
    if (base64) {
        auto decoded = foundation::Digest::base64Decode(*base64);
        if (decoded) {
            std::string candidate = foundation::toString(*decoded);
            if (foundation::TextEncoding::isValidUtf8(candidate)) json = std::move(candidate);
        }
    }

    if (nestsTooDeep(json)) {
        logJsonError("Too many nested arrays or dictionaries");
        return std::nullopt;
    }
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        logJsonError(describeParseError(e));
        return std::nullopt;
    }
    if (!value.is_object() && !value.is_array()) {
        logJsonError("JSON text did not start with array or object");
        return std::nullopt;
    }
    return value;
}
