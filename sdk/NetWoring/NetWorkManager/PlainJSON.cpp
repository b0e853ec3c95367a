#include "sdk/NetWoring/NetWorkManager/PlainJSON.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/foundation/TextEncoding.h"

namespace plainjson {
namespace {

using nlohmann::json;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether none of eight bytes ends a plain run of a JSON string: a control
// character, '"', '\' or a byte of a multi-byte UTF-8 sequence. (A zero byte
// is found exactly when no byte has its high bit set, which is tested too.)
bool plainWord(std::uint64_t x) {
    auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    return ((x & kHighs) | ((x - kOnes * 0x20) & ~x & kHighs) | zeroByte(x ^ (kOnes * '"')) |
            zeroByte(x ^ (kOnes * '\\'))) == 0;
}

// Per byte: whether it may stand in a plain run of a JSON string.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// The length of the UTF-8 sequence at `p`, whose first byte is 0x80 or more;
// 0 when it is not a well-formed one (overlong forms, surrogates and values
// past U+10FFFF are not).
int utf8Sequence(const unsigned char* p, const unsigned char* end) {
    auto follows = [&](int i, unsigned low = 0x80, unsigned high = 0xbf) {
        return end - p > i && p[i] >= low && p[i] <= high;
    };
    const unsigned c = p[0];
    if (c >= 0xc2 && c <= 0xdf) return follows(1) ? 2 : 0;
    if (c == 0xe0) return follows(1, 0xa0) && follows(2) ? 3 : 0;
    if (c == 0xed) return follows(1, 0x80, 0x9f) && follows(2) ? 3 : 0;
    if (c >= 0xe1 && c <= 0xef) return follows(1) && follows(2) ? 3 : 0;
    if (c == 0xf0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
    if (c >= 0xf1 && c <= 0xf3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
    if (c == 0xf4) return follows(1, 0x80, 0x8f) && follows(2) && follows(3) ? 4 : 0;
    return 0;
}

// The end of the run from `p` on that a JSON string holds as it stands:
// printable ASCII other than '"' and '\', and well-formed UTF-8 sequences.
const unsigned char* skipText(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        while (end - p >= 8 && plainWord(load(p))) p += 8;
        while (p < end && kPlain[*p]) ++p;
        if (p == end || *p < 0x80) return p;
        const int length = utf8Sequence(p, end);
        if (length == 0) return p;
        p += length;
    }
}

class Reader {
public:
    Reader(std::string_view text, int maxDepth)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), depthLeft_(maxDepth) {}

    std::optional<json> top() {
        skipSpace();
        if (p_ == end_ || (*p_ != '{' && *p_ != '[')) return std::nullopt;
        json value;
        if (!this->value(value)) return std::nullopt;
        skipSpace();
        if (p_ != end_) return std::nullopt;
        return value;
    }

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool take(char c) {
        skipSpace();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool value(json& out) {
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out);
            case '[': return array(out);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return literal("true", json(true), out);
            case 'f': return literal("false", json(false), out);
            case 'n': return literal("null", json(nullptr), out);
            default: return number(out);
        }
    }

    // The members or elements of an object or array, each read by `item`,
    // up to the `close` character.
    template <typename Item>
    bool items(char close, Item item) {
        if (--depthLeft_ < 0) return false;
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == close) {
            ++p_;
        } else {
            for (;;) {
                if (!item()) return false;
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (!take(close)) return false;
                break;
            }
        }
        ++depthLeft_;
        return true;
    }

    bool object(json& out) {
        out = json::object();
        auto& members = *out.get_ptr<json::object_t*>();
        return items('}', [&] {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key) || !take(':')) return false;
            // The later of two equal keys holds, as with nlohmann's reader.
            return value(members.try_emplace(members.end(), std::move(key))->second);
        });
    }

    bool array(json& out) {
        out = json::array();
        auto& elements = *out.get_ptr<json::array_t*>();
        return items(']', [&] { return value(elements.emplace_back()); });
    }

    bool literal(std::string_view word, json value, json& out) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    // A whole number of at most 18 digits: unsigned without a sign, signed
    // with one, as nlohmann reads them. Fractions and exponents are left to
    // nlohmann.
    bool number(json& out) {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const unsigned char* digits = p_;
        if (p_ < end_ && *p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && static_cast<unsigned>(*p_ - '0') <= 9) ++p_;
        }
        const auto count = p_ - digits;
        if (count == 0 || count > 18) return false;
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        std::uint64_t value = 0;
        for (const unsigned char* q = digits; q < p_; ++q) value = value * 10 + (*q - '0');
        if (negative) out = -static_cast<std::int64_t>(value);
        else out = value;
        return true;
    }

    static int hexDigit(unsigned c) {
        if (c - '0' <= 9) return static_cast<int>(c - '0');
        if ((c | 0x20) - 'a' <= 5) return static_cast<int>((c | 0x20) - 'a' + 10);
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not.
    int unitAfterEscape() {
        if (end_ - p_ < 4) return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(p_[i]);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        p_ += 4;
        return unit;
    }

    // After a '\': one escape, its character added to `out`.
    bool escape(std::string& out) {
        if (p_ == end_) return false;
        switch (*p_++) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return false;
        }
        const int unit = unitAfterEscape();
        if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff)) return false;
        if (unit < 0xd800 || unit > 0xdbff) {
            foundation::TextEncoding::appendUtf8(out, static_cast<char32_t>(unit));
            return true;
        }
        // A high surrogate stands only before a low one.
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        const int low = unitAfterEscape();
        if (low < 0xdc00 || low > 0xdfff) return false;
        const char32_t code =
            0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) + (static_cast<char32_t>(low) - 0xdc00);
        foundation::TextEncoding::appendUtf8(out, code);
        return true;
    }

    bool string(std::string& out) {
        ++p_;  // the opening quote
        const unsigned char* run = p_;
        for (;;) {
            p_ = skipText(p_, end_);
            if (p_ == end_) return false;
            const unsigned c = *p_;
            if (c >= 0x80) return false;  // not UTF-8
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            ++p_;
            if (c == '"') return true;
            if (c != '\\' || !escape(out)) return false;  // a control character, or a bad escape
            run = p_;
        }
    }

    const unsigned char* p_;
    const unsigned char* end_;
    int depthLeft_;
};

// The text of a JSON string between its quotes, escaped as nlohmann writes it
// (ASCII kept as it is, control characters escaped); false when `text` is not
// UTF-8.
bool writeText(const std::string& text, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    const unsigned char* run = p;
    for (;;) {
        p = skipText(p, end);
        if (p == end) break;
        const unsigned c = *p;
        if (c >= 0x80) return false;  // not UTF-8
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escaped, sizeof escaped);
            }
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    return true;
}

bool writeValue(const json& value, std::string& out) {
    switch (value.type()) {
        case json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : *value.get_ptr<const json::object_t*>()) {
                if (!first) out.push_back(',');
                first = false;
                out.push_back('"');
                if (!writeText(key, out)) return false;
                out += "\":";
                if (!writeValue(member, out)) return false;
            }
            out.push_back('}');
            return true;
        }
        case json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const json& element : *value.get_ptr<const json::array_t*>()) {
                if (!first) out.push_back(',');
                first = false;
                if (!writeValue(element, out)) return false;
            }
            out.push_back(']');
            return true;
        }
        case json::value_t::string:
            out.push_back('"');
            if (!writeText(*value.get_ptr<const std::string*>(), out)) return false;
            out.push_back('"');
            return true;
        case json::value_t::boolean: out += *value.get_ptr<const bool*>() ? "true" : "false"; return true;
        case json::value_t::null: out += "null"; return true;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: {
            char digits[24];
            const auto end = value.is_number_unsigned()
                                 ? std::to_chars(digits, digits + sizeof digits, *value.get_ptr<const json::number_unsigned_t*>())
                                 : std::to_chars(digits, digits + sizeof digits, *value.get_ptr<const json::number_integer_t*>());
            out.append(digits, end.ptr);
            return true;
        }
        default: return false;  // floating-point numbers, binary data, discarded values
    }
}

}  // namespace

std::optional<json> read(std::string_view text, int maxDepth) { return Reader(text, maxDepth).top(); }

bool write(const json& value, std::string& out) { return writeValue(value, out); }

}  // namespace plainjson
