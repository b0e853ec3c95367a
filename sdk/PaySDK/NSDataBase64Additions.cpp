/*
 * Turns base64 text into bytes and bytes into base64 text. Decoding collects alphabet values in
 * fours and emits three bytes per full group, while a "=" ends the work by flushing what the open
 * group holds. Encoding gets the whole text from Digest first and cuts it into lines afterwards if
 * a length is given. Nothing is kept between calls.
 */
#include "sdk/PaySDK/NSDataBase64Additions.h"

#include <cstddef>

#include "platform/foundation/Digest.h"


foundation::Bytes initWithBase64EncodedString(const std::optional<std::string>& text) {
    if (!text) return {};
    // The whole text is checked before any decoding, so one byte above 127, even after a "=",
    // gives empty data and not a partial result.
    for (const unsigned char c : *text) {
        if (c > 127) return {};
    }
    foundation::Bytes data;
    int values[4] = {0, 0, 0, 0};
    int held = 0;
    for (const unsigned char c : *text) {
        if (c == '=') {
            if (held == 3) {
                data.push_back(static_cast<std::uint8_t>((values[0] << 2) | (values[1] >> 4)));
                data.push_back(
                    static_cast<std::uint8_t>(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
            } else if (held >= 1) {
                // With one value only, the second one counts as 0.
                const int second = held == 2 ? values[1] : 0;
                // "QQ==" holds 16 and 1 here, so the byte is (16 << 2) | (1 >> 4) = 65.
                data.push_back(static_cast<std::uint8_t>((values[0] << 2) | (second >> 4)));
            }
            return data;
        }
        const int value = foundation::Digest::base64Value(c);
        if (value < 0) continue;
        values[held++] = value;
        if (held == 4) {
            // "TWFu" holds 19, 22, 5 and 46, which give the bytes 77, 97 and 110.
            data.push_back(static_cast<std::uint8_t>((values[0] << 2) | (values[1] >> 4)));
            data.push_back(static_cast<std::uint8_t>(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
            data.push_back(static_cast<std::uint8_t>(((values[2] & 0x03) << 6) | values[3]));
            held = 0;
        }
    }
    return data;
}

foundation::Bytes dataWithBase64EncodedString(const std::optional<std::string>& text) {
    return initWithBase64EncodedString(text);
}

std::string base64EncodingWithLineLength(const foundation::Bytes& data, std::uint32_t lineLength) {
    const std::string plain = foundation::Digest::base64Encode(data);
    if (lineLength == 0) return plain;
    // Text grows four characters a group, and a break follows the group that
    // brings a line to `lineLength` characters or more (also the last group).
    const std::size_t line = (std::size_t{lineLength} + 3) / 4 * 4;
    std::string text;
    text.reserve(plain.size() + plain.size() / line + 1);
    for (std::size_t at = 0; at < plain.size(); at += line) {
        text.append(plain, at, line);
        // With a length of 6, `line` is 8: a text of 20 characters becomes lines of 8, 8 and 4,
        // and the short last one gets no break.
        if (plain.size() - at >= line) text += '\n';
    }
    return text;
}

std::string base64Encoding(const foundation::Bytes& data) {
    return base64EncodingWithLineLength(data, 0);
}
