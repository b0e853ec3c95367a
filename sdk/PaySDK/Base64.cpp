/*
 * Decodes Base64 in two passes over the source: the first refuses bad input and counts the
 * characters that matter, the second writes bytes and relies on those checks. The length argument
 * carries the room in and the size needed or written out, which lets decodeString() call once to
 * size its buffer and once to fill it.
 */
#include "sdk/PaySDK/Base64.h"

namespace {

constexpr std::uint8_t kInvalid = 127;
// Just above the alphabet's 0-63, so one comparison separates data from fill, and its low six bits
// are zero.
constexpr std::uint8_t kFill = 64;

// The value of one byte: 0-63 for the alphabet, kFill for "=", else kInvalid.
std::uint8_t valueOf(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return kFill;
    return kInvalid;
}

}  // namespace

int decodeBase64Buffer(std::uint8_t* destination, std::size_t& length, const std::uint8_t* source,
                       std::size_t sourceLength) {
    std::size_t significant = 0;
    std::size_t fills = 0;
    for (std::size_t i = 0; i < sourceLength; ++i) {
        const std::uint8_t c = source[i];
        // Only the "\r" of a "\r\n" pair is skipped here; a lone "\r" falls through to valueOf()
        // and is refused.
        if (sourceLength - i >= 2 && c == '\r' && source[i + 1] == '\n') continue;
        if (c == '\n') continue;
        if (c == '=' && ++fills > 2) return kBase64InvalidCharacter;
        const std::uint8_t value = valueOf(c);
        if (c > 127 || value == kInvalid) return kBase64InvalidCharacter;
        // Fill may stand only at the end, so the second pass can lower perGroup without ever
        // raising it again.
        if (value < kFill && fills > 0) return kBase64InvalidCharacter;
        ++significant;
    }
    if (significant == 0) return 0;

    // An upper bound that counts fill as data: "TQ==" gives (4 * 6 + 7) / 8 = 3, though one byte
    // is written.
    const std::size_t needed = (significant * 6 + 7) / 8;
    // No destination counts as one too small, so that nothing is written
    // through a null pointer.
    if (length < needed || destination == nullptr) {
        length = needed;
        return kBase64BufferTooSmall;
    }

    int perGroup = 3;
    std::uint32_t accumulator = 0;
    std::size_t inGroup = 0;
    std::uint8_t* out = destination;
    for (std::size_t i = 0; i < sourceLength; ++i) {
        const std::uint8_t c = source[i];
        if (c == '\r' || c == '\n') continue;
        const std::uint8_t value = valueOf(c);
        if (value == kFill) --perGroup;
        // Never cleared between groups: four shifts push older bits above the low 24, and the
        // casts below drop them.
        accumulator = (accumulator << 6) | (value & 0x3F);
        if (++inGroup == 4) {
            inGroup = 0;
            if (perGroup > 0) *out++ = static_cast<std::uint8_t>(accumulator >> 16);
            if (perGroup > 1) *out++ = static_cast<std::uint8_t>(accumulator >> 8);
            if (perGroup > 2) *out++ = static_cast<std::uint8_t>(accumulator);
        }
    }
    length = static_cast<std::size_t>(out - destination);
    return 0;
}

foundation::Bytes Base64::decodeString(const std::string& text) {
    const auto* source = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t length = 0;
    // With no destination, any text that has something to decode reports its size; refused and
    // empty texts both end here as empty data.
    if (decodeBase64Buffer(nullptr, length, source, text.size()) != kBase64BufferTooSmall) {
        return {};
    }
    foundation::Bytes data(length);
    if (decodeBase64Buffer(data.data(), length, source, text.size()) != 0) return {};
    // Trims the bound to the bytes written, from 3 to 1 for "TQ==".
    data.resize(length);
    return data;
}
