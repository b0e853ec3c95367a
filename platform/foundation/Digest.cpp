/*
 * Computes MD5, SHA-1 and HMAC-SHA1 through OpenSSL and does the hex and Base64 conversions
 * itself. The overloads for bytes and for text pass pointer and length to the same local helpers,
 * so both forms give the same result for the same bytes. A failed OpenSSL call yields an empty
 * result, and base64Decode answers malformed text with nullopt. No state is kept between calls.
 */
#include "platform/foundation/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace foundation {
namespace {

Bytes evpDigest(const EVP_MD* md, const void* data, std::size_t size) {
    // Sized for the largest digest, then cut to the length OpenSSL reports: 16 bytes for MD5, 20
    // for SHA-1.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(data, size, out.data(), &len, md, nullptr) != 1) return {};
    out.resize(len);
    return out;
}

Bytes hmac(const EVP_MD* md, const void* key, std::size_t keySize, const void* data, std::size_t size) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    // HMAC() rejects a null key pointer even for an empty key.
    static const unsigned char empty = 0;
    if (!HMAC(md, keySize ? key : &empty, static_cast<int>(keySize),
              static_cast<const unsigned char*>(data), size, out.data(), &len))
        return {};
    out.resize(len);
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";


// Encodes everything as one line first and splits it afterwards, so lineLength counts Base64
// characters without the breaks. A lineLength of 0 means no splitting, and also keeps the division
// below from dividing by zero.
std::string encode(const std::uint8_t* p, std::size_t n, std::size_t lineLength, std::string_view lineBreak) {
    std::string plain;
    plain.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22,
        // 5 and 46, or "TWFu".
        std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += kAlphabet[v & 63];
    }
    // One leftover byte fills two characters, with zero bits at the end, and two bytes fill three;
    // "=" completes the group. "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (n - i == 1) {
        std::uint32_t v = p[i] << 16;
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += "==";
    } else if (n - i == 2) {
        std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += '=';
    }
    if (lineLength == 0 || plain.size() <= lineLength) return plain;
    std::string out;
    out.reserve(plain.size() + (plain.size() / lineLength) * lineBreak.size());
    for (std::size_t pos = 0; pos < plain.size(); pos += lineLength) {
        // Breaks go between lines, with none after the last: 100 characters at a length of 76 give
        // lines of 76 and 24 with one break.
        if (pos) out += lineBreak;
        out.append(plain, pos, lineLength);
    }
    return out;
}

}  // namespace

Bytes Digest::md5(const Bytes& data) { return evpDigest(EVP_md5(), data.data(), data.size()); }
Bytes Digest::md5(std::string_view data) { return evpDigest(EVP_md5(), data.data(), data.size()); }
Bytes Digest::sha1(const Bytes& data) { return evpDigest(EVP_sha1(), data.data(), data.size()); }
Bytes Digest::sha1(std::string_view data) { return evpDigest(EVP_sha1(), data.data(), data.size()); }

Bytes Digest::hmacSha1(const Bytes& key, const Bytes& data) {
    return hmac(EVP_sha1(), key.data(), key.size(), data.data(), data.size());
}

Bytes Digest::hmacSha1(std::string_view key, std::string_view data) {
    return hmac(EVP_sha1(), key.data(), key.size(), data.data(), data.size());
}

std::string Digest::hex(const Bytes& data, bool uppercase) {
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) appendHex(out, b, uppercase);
    return out;
}

// Appends to `out` without clearing it, high half first, so callers can build up longer text: 0x4B
// adds "4B".
void Digest::appendHex(std::string& out, std::uint8_t byte, bool uppercase) {
    const char* digits = uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

std::string Digest::base64Encode(const Bytes& data, std::size_t lineLength, std::string_view lineBreak) {
    return encode(data.data(), data.size(), lineLength, lineBreak);
}

std::string Digest::base64Encode(std::string_view data, std::size_t lineLength, std::string_view lineBreak) {
    return encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), lineLength, lineBreak);
}

// Strict decoding: a line break or space is not in the alphabet, so text that was split into lines
// must be joined before it comes here. Empty text gives an empty result, not nullopt.
std::optional<Bytes> Digest::base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    // At most two trailing "=" count as padding; one anywhere earlier falls in the body and is
    // refused by base64Value().
    if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t body = text.size() - pad;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::size_t k = i + j;
            // Padding positions add zero bits, so each group yields three bytes and the surplus is
            // cut off at the end: "TQ==" gives 4D 00 00, and dropping two leaves 4D.
            int c = 0;
            if (k < body) {
                c = Digest::base64Value(static_cast<unsigned char>(text[k]));
                if (c < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<std::uint32_t>(c);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    out.resize(out.size() - pad);
    return out;
}

// The inverse of kAlphabet, so the two must change together. Returns -1 for any other character,
// "=" included.
int Digest::base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace foundation
