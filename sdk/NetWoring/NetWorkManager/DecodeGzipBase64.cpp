#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextEncoding.h"
#include "sdk/NetWoring/NetWorkManager/PlainJSON.h"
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

// The code units of the key table, read once from its text.
const std::array<std::uint16_t, 64>& keyCodes() {
    static const std::array<std::uint16_t, 64> codes = [] {
        std::array<std::uint16_t, 64> out{};
        const auto entries = DecodeGzipBase64::getArray();
        for (std::size_t i = 0; i < out.size() && i < entries.size(); ++i)
            out[i] = entries[i].empty() ? 0 : entries[i][0];
        return out;
    }();
    return codes;
}

bool isSpace(std::uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The base64 text behind the numbers of the wire text (without its first and
// last character), in one pass. Each piece between "_" is read the lenient
// way: leading white space, an optional sign, then the digits up to the first
// other character; no digits read as 0; values beyond the 32-bit range are
// clamped. Nothing when a number leaves the base64 alphabet's range (ASCII);
// the strict decoder judges the rest. Serves wire texts that are not ASCII,
// which are counted in 16-bit units.
template <typename Unit>
std::optional<std::string> unshift(const Unit* p, const Unit* end) {
    const auto& codes = keyCodes();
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

// The symbols of the writer's base64 text: the 64 alphabet characters, the
// "=" fill, CR and LF.
constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n";
constexpr int kFill = 64;
constexpr int kCR = 65;
constexpr int kLF = 66;
constexpr int kSymbolCount = 67;

// The writer's numbers, made once: for each table position and symbol, the
// decimal text of the symbol's code plus the entry's code, followed by "_".
struct NumberTexts {
    char text[64][kSymbolCount][8];
    std::uint8_t length[64][kSymbolCount];
};

const NumberTexts& numberTexts() {
    static const NumberTexts* texts = [] {
        auto* t = new NumberTexts{};
        const auto& codes = keyCodes();
        for (int position = 0; position < 64; ++position) {
            for (int symbol = 0; symbol < kSymbolCount; ++symbol) {
                const std::int32_t number = static_cast<unsigned char>(kSymbols[symbol]) + codes[position];
                const std::string digits = std::to_string(number) + "_";
                std::memcpy(t->text[position][symbol], digits.data(), digits.size());
                t->length[position][symbol] = static_cast<std::uint8_t>(digits.size());
            }
        }
        return t;
    }();
    return *texts;
}

// The value of each byte in the base64 alphabet; -1 for the "=" fill, -2 for
// any other byte.
const std::array<std::int8_t, 256>& base64Values() {
    static const std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> out{};
        out.fill(-2);
        for (int i = 0; i < 64; ++i) out[static_cast<unsigned char>(kSymbols[i])] = static_cast<std::int8_t>(i);
        out['='] = -1;
        return out;
    }();
    return values;
}

// The writer's text in one pass: the JSON bytes as base64 in lines of 64
// characters joined by CR LF, each character numbered with the key table, the
// numbers joined by "_" between "x" and "y", handed to the gzip layer in
// pieces of a few kilobytes.
std::optional<Bytes> gzipWireText(std::string_view json) {
    return RDNGzipUtillity::gzipPieces([json](const RDNGzipUtillity::PieceSink& sink) {
        const NumberTexts& numbers = numberTexts();
        constexpr std::size_t kPiece = 16 * 1024;
        char buffer[kPiece + 64];
        std::size_t used = 0;
        std::size_t position = 0;  // of the base64 character, line breaks included
        auto put = [&](int symbol) {
            const std::size_t at = position++ & 63;
            std::memcpy(buffer + used, numbers.text[at][symbol], 8);
            used += numbers.length[at][symbol];
        };
        buffer[used++] = 'x';
        const auto* bytes = reinterpret_cast<const unsigned char*>(json.data());
        const std::size_t n = json.size();
        std::size_t inLine = 0;
        for (std::size_t i = 0; i < n; i += 3) {
            if (inLine == 64) {
                put(kCR);
                put(kLF);
                inLine = 0;
            }
            const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                        (i + 1 < n ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                        (i + 2 < n ? std::uint32_t{bytes[i + 2]} : 0);
            put(static_cast<int>(group >> 18));
            put(static_cast<int>((group >> 12) & 63));
            put(i + 1 < n ? static_cast<int>((group >> 6) & 63) : kFill);
            put(i + 2 < n ? static_cast<int>(group & 63) : kFill);
            inLine += 4;
            if (used >= kPiece) {
                sink(buffer, used);
                used = 0;
            }
        }
        // The last number's "_" becomes the closing "y".
        if (used > 0 && buffer[used - 1] == '_') buffer[used - 1] = 'y';
        else buffer[used++] = 'y';
        sink(buffer, used);
    });
}

// Reads an answer's wire text as it is inflated, window by window, straight
// into the JSON bytes: the first and the last character are dropped unread,
// each number between "_" is read the lenient way and turned back into its
// base64 character, and each group of four characters into its bytes. The
// text must be ASCII for this road; any other byte stops it, and the text is
// then read whole in 16-bit units (a server never sends such a text).
class WireReader {
public:
    void take(const std::uint8_t* p, std::size_t size) {
        if (size == 0 || !ascii_) return;
        // Room for the JSON bytes of the first window at once: a server's
        // piece is four to six characters for every three quarters of a byte.
        if (length_ == 0) json_.resize(size / 5 + 16);
        length_ += size;
        // The last byte seen is held back: it may be the closing character.
        if (held_) feed(&*held_, &*held_ + 1);
        held_ = p[size - 1];
        feed(p, p + size - 1);
    }

    bool ascii() const { return ascii_ && (!held_ || *held_ < 0x80); }
    std::size_t length() const { return length_; }

    // After the whole text: the JSON bytes, or nothing when the number or
    // base64 layer is damaged.
    std::optional<std::string> finish() {
        endPiece();
        if (failed_ || count_ != 0) return std::nullopt;
        json_.resize(jsonLength_);
        return std::move(json_);
    }

private:
    enum class Phase : std::uint8_t { Start, Digits, Rest };

    void feed(const std::uint8_t* p, const std::uint8_t* end) {
        if (!started_ && p < end) {
            started_ = true;
            if (*p >= 0x80) {
                ascii_ = false;
                return;
            }
            ++p;  // the opening character, unread
        }
        while (p < end) {
            if (phase_ == Phase::Start) {
                p = plainPieces(p, end);
                if (p == end) break;
            }
            // Anything else (signs, white space, other characters, fill, a
            // damaged number, a piece cut by the window's end) takes the
            // step-by-step road.
            const std::uint8_t c = *p;
            if (c >= 0x80) {
                ascii_ = false;
                return;
            }
            if (c == '_') {
                endPiece();
                ++p;
                continue;
            }
            if (phase_ == Phase::Start && static_cast<unsigned>(c - '0') <= 9) {
                if (end - p < 8) {
                    const std::uint8_t* q = p;
                    std::uint32_t value = 0;
                    for (; q < end && q - p < 9 && static_cast<unsigned>(*q - '0') <= 9; ++q) value = value * 10 + (*q - '0');
                    if (q < end && *q == '_') {
                        value_ = value;
                        endPiece();
                        p = q + 1;
                        continue;
                    }
                }
            }
            switch (phase_) {
                case Phase::Start:
                    if (isSpace(c)) {
                        ++p;
                        continue;
                    }
                    phase_ = Phase::Digits;
                    if (c == '+' || c == '-') {
                        negative_ = c == '-';
                        ++p;
                    }
                    continue;
                case Phase::Digits:
                    for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p)
                        if (value_ <= static_cast<std::int64_t>(INT_MAX) + 1) value_ = value_ * 10 + (*p - '0');
                    // The digits may go on in the next window.
                    if (p < end) phase_ = Phase::Rest;
                    continue;
                case Phase::Rest:
                    for (; p < end && *p != '_' && *p < 0x80; ++p) {
                    }
                    continue;
            }
        }
    }

    // The byte `index` (0 first in memory) of eight bytes read as a
    // little-endian word.
    static unsigned byteAt(std::uint64_t word, int index) {
        return static_cast<unsigned>(word >> (8 * index)) & 0xff;
    }

    // How many of the eight bytes, from the first on, are ASCII digits.
    static int leadingDigits(std::uint64_t word) {
        static_assert(std::endian::native == std::endian::little);
        // A byte is a digit when its high half is 3 and adding 6 keeps it so.
        constexpr std::uint64_t highHalves = 0xf0f0f0f0f0f0f0f0ULL;
        constexpr std::uint64_t threes = 0x3030303030303030ULL;
        const std::uint64_t sixes = word + 0x0606060606060606ULL;
        // Per byte, all-zero high half when the byte is a digit. The sum above
        // carries into the next byte only from a byte of 0xfa and more, which
        // is no digit, and only bytes after the first non-digit are affected.
        const std::uint64_t other = ((word & highHalves) ^ threes) | ((sixes & highHalves) ^ threes);
        if (other == 0) return 8;
        return std::countr_zero(other) / 8;
    }

    // The value of the first `digits` (1 to 7) bytes of `word`, all digits.
    static std::uint32_t digitsValue(std::uint64_t word, int digits) {
        // Move the digits to the top; the bytes shifted in read as zeros.
        std::uint64_t v = (word << (8 * (8 - digits))) & 0x0f0f0f0f0f0f0f0fULL;
        v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ffULL;
        v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffffULL;
        v = (v * 10000 + (v >> 32)) & 0xffffffffULL;
        return static_cast<std::uint32_t>(v);
    }

    // The usual pieces from `p` on, each a few plain digits and its '_' whose
    // number stands for a base64 symbol, read eight bytes at a time (up to
    // seven digits and the '_') with the state held in locals. Stops before
    // the first other piece, which then takes the full rules; gives where it
    // stopped.
    const std::uint8_t* plainPieces(const std::uint8_t* p, const std::uint8_t* end) {
        if (failed_ || padded_ || fill_ != 0) return p;
        const std::uint16_t* codes = codes_.data();
        const std::int8_t* values = values_.data();
        std::size_t index = index_;
        std::uint32_t group = group_;
        int count = count_;
        std::size_t length = jsonLength_;
        char* out = json_.data();
        std::size_t room = json_.size();
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const int digits = leadingDigits(word);
            if (digits == 0 || digits == 8 || byteAt(word, digits) != '_') break;
            const auto unit = static_cast<std::uint16_t>(digitsValue(word, digits) - codes[index]);
            const int symbol = unit <= 0x7f ? values[unit] : -2;
            if (symbol < 0) break;
            p += digits + 1;
            index = (index + 1) & 63;
            group = (group << 6) | static_cast<std::uint32_t>(symbol);
            if (++count < 4) continue;
            if (length + 3 > room) {
                json_.resize(std::max<std::size_t>(64, 2 * room));
                out = json_.data();
                room = json_.size();
            }
            out[length] = static_cast<char>(group >> 16);
            out[length + 1] = static_cast<char>(group >> 8);
            out[length + 2] = static_cast<char>(group);
            length += 3;
            count = 0;
            group = 0;
        }
        index_ = index;
        group_ = group;
        count_ = count;
        jsonLength_ = length;
        return p;
    }

    // The first `count` bytes of the group read, added to the JSON bytes.
    void putGroup(int count) {
        if (jsonLength_ + 3 > json_.size()) json_.resize(std::max<std::size_t>(64, 2 * json_.size()));
        char* out = json_.data() + jsonLength_;
        out[0] = static_cast<char>(group_ >> 16);
        out[1] = static_cast<char>(group_ >> 8);
        out[2] = static_cast<char>(group_);
        jsonLength_ += static_cast<std::size_t>(count);
    }

    void endPiece() {
        std::int64_t value = negative_ ? -value_ : value_;
        phase_ = Phase::Start;
        negative_ = false;
        value_ = 0;
        if (failed_) return;
        const std::int32_t number = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<std::int32_t>(value);
        // The difference is taken in 32 bits; its low 16 bits are the unit.
        const auto unit = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) - codes_[index_]);
        index_ = (index_ + 1) & 63;
        if (unit > 0x7f || padded_) {  // outside ASCII, or after the closing fill
            failed_ = true;
            return;
        }
        const int symbol = values_[unit];
        if (symbol == -2 || (symbol == -1 && count_ < 2) || (symbol >= 0 && fill_ > 0)) {
            failed_ = true;
            return;
        }
        if (symbol == -1) ++fill_;
        group_ = (group_ << 6) | static_cast<std::uint32_t>(symbol < 0 ? 0 : symbol);
        if (++count_ < 4) return;
        putGroup(3 - fill_);
        padded_ = fill_ > 0;
        count_ = 0;
        group_ = 0;
    }

    const std::array<std::uint16_t, 64>& codes_ = keyCodes();
    const std::array<std::int8_t, 256>& values_ = base64Values();
    std::optional<std::uint8_t> held_;
    std::size_t length_ = 0;
    bool started_ = false;
    bool ascii_ = true;
    bool failed_ = false;
    // The piece being read.
    Phase phase_ = Phase::Start;
    bool negative_ = false;
    std::int64_t value_ = 0;
    std::size_t index_ = 0;
    // The base64 group being read.
    std::uint32_t group_ = 0;
    int count_ = 0;
    int fill_ = 0;
    bool padded_ = false;  // a group with fill has ended the text
    // The JSON bytes read: the first jsonLength_ bytes of json_.
    std::string json_;
    std::size_t jsonLength_ = 0;
};

// Builds the parsed value while refusing nesting deeper than the limit, so
// that the depth is judged during the one parse, not by a pass of its own.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    explicit DepthLimitedBuilder(nlohmann::json& result)
        : nlohmann::detail::json_sax_dom_parser<nlohmann::json>(result, true) {}

    bool start_object(std::size_t elements) {
        if (++depth_ > kMaxNesting) return refuseDepth();
        return json_sax_dom_parser::start_object(elements);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        if (++depth_ > kMaxNesting) return refuseDepth();
        return json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }
    bool tooDeep() const { return tooDeep_; }

private:
    bool refuseDepth() {
        tooDeep_ = true;
        return false;
    }

    int depth_ = 0;
    bool tooDeep_ = false;
};

// The JSON value of an answer's JSON bytes (an object or an array), or
// nothing, with the failure line written. Bytes that are not UTF-8 stand for
// an empty JSON input (the reader refuses them in any case; only a text it
// accepts is known to be UTF-8).
std::optional<nlohmann::json> parseAnswer(const std::string& json) {
    if (auto plain = plainjson::read(json, kMaxNesting)) return plain;
    nlohmann::json value;
    std::optional<std::string> failure;
    try {
        DepthLimitedBuilder builder(value);
        if (!nlohmann::json::sax_parse(json, &builder)) failure = "Too many nested arrays or dictionaries";
    } catch (const nlohmann::json::exception& e) {
        failure = describeParseError(e);
    }
    if (failure) {
        if (!json.empty() && !foundation::TextEncoding::isValidUtf8(json)) return parseAnswer(std::string());
        logJsonError(*failure);
        return std::nullopt;
    }
    if (!value.is_object() && !value.is_array()) {
        logJsonError("JSON text did not start with array or object");
        return std::nullopt;
    }
    return value;
}

// An answer whose wire text is not ASCII, read whole in 16-bit units.
std::optional<nlohmann::json> decodeTextInUnits(const Bytes& body) {
    auto inflated = RDNGzipUtillity::uncompressZippedData(body);
    if (!inflated || inflated->empty()) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(inflated->data()), inflated->size());
    if (!foundation::TextEncoding::isValidUtf8(text)) return std::nullopt;
    auto units = foundation::TextEncoding::utf8ToUtf16(text);
    if (!units || units->size() < 2) return std::nullopt;
    auto base64 = unshift(units->data() + 1, units->data() + units->size() - 1);
    std::string json;
    if (base64) {
        if (auto decoded = foundation::Digest::base64Decode(*base64)) json = foundation::toString(*decoded);
    }
    return parseAnswer(json);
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
    json.reserve(512);  // a request's parameters, in one allocation
    try {
        if (!plainjson::write(object, json)) json = object.dump();
    } catch (const nlohmann::json::exception& e) {
        logJsonError(e.what());
        return std::nullopt;
    }

    return gzipWireText(json);
}

std::optional<nlohmann::json> DecodeGzipBase64::decodingJSON(const Bytes& body) {
    WireReader reader;
    const bool complete = RDNGzipUtillity::uncompressZippedPieces(
        body, [&reader](const std::uint8_t* window, std::size_t size) { reader.take(window, size); });
    if (!complete) return std::nullopt;
    if (!reader.ascii()) return decodeTextInUnits(body);
    // Empty, or fewer than two characters: no object, nothing logged.
    if (reader.length() < 2) return std::nullopt;

    // A damaged number or base64 layer leaves the JSON input empty, which the
    // JSON reader then refuses with the failure line.
    return parseAnswer(reader.finish().value_or(std::string()));
}
