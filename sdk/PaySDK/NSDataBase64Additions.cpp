#include "sdk/PaySDK/NSDataBase64Additions.h"

#include <cstddef>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

foundation::Bytes initWithBase64EncodedString(const std::optional<std::string>& text) {
    if (!text) return {};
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
                data.push_back(static_cast<std::uint8_t>((values[0] << 2) | (second >> 4)));
            }
            return data;
        }
        const int value = valueOf(c);
        if (value < 0) continue;
        values[held++] = value;
        if (held == 4) {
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
    std::string text;
    // Four characters per group, and at most one break after each.
    const std::size_t groups = (data.size() + 2) / 3;
    text.reserve(groups * 4 + (lineLength > 0 ? groups : 0));
    std::uint32_t inLine = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        const std::uint32_t group = (std::uint32_t{data[i]} << 16) |
                                    (left > 1 ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{data[i + 2]} : 0);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        text += left > 2 ? kAlphabet[group & 0x3F] : '=';
        inLine += 4;
        if (lineLength > 0 && inLine >= lineLength) {
            text += '\n';
            inLine = 0;
        }
    }
    return text;
}

std::string base64Encoding(const foundation::Bytes& data) {
    return base64EncodingWithLineLength(data, 0);
}
