// Digests over OpenSSL EVP (MD5, SHA-1, HMAC-SHA1), hexadecimal text and
// base64 (RFC 4648 standard alphabet with "=" fill).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace foundation {

class Digest {
public:
    static Bytes md5(const Bytes& data);
    static Bytes md5(std::string_view data);
    static Bytes sha1(const Bytes& data);
    static Bytes sha1(std::string_view data);
    static Bytes hmacSha1(const Bytes& key, const Bytes& data);
    static Bytes hmacSha1(std::string_view key, std::string_view data);

    // Two hexadecimal digits per byte, in order (lowercase unless asked).
    static std::string hex(const Bytes& data, bool uppercase = false);
    // Append the two hexadecimal digits of one byte to `out`.
    static void appendHex(std::string& out, std::uint8_t byte, bool uppercase = false);

    // Standard base64. With `lineLength` > 0 the text is cut into lines of that
    // many characters joined by `lineBreak` (none after the last line), e.g.
    // 64 and "\r\n".
    static std::string base64Encode(const Bytes& data, std::size_t lineLength = 0,
                                    std::string_view lineBreak = "\r\n");
    static std::string base64Encode(std::string_view data, std::size_t lineLength = 0,
                                    std::string_view lineBreak = "\r\n");
    // Strict decoding: the text must be whole groups of four alphabet
    // characters, with at most two "=" at its very end. Any other character
    // (line breaks and blanks included) gives nothing.
    static std::optional<Bytes> base64Decode(std::string_view text);
    // The value (0 to 63) of one character of the base64 alphabet; -1 for any
    // other character, "=" included.
    static int base64Value(unsigned char c);
};

}  // namespace foundation
