/*
 * Checks MD5, SHA-1, HMAC-SHA1, hex and base64 against fixed expected texts. Digests are compared
 * in hex so that a failure is readable; base64 is tested in both directions, with line breaks when
 * encoding and strict refusal when decoding.
 */
#include "platform/foundation/Digest.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

struct DigestVector {
    const char* name;
    Bytes (*digest)(std::string_view);
    std::string input;
    const char* hex;
};

// These wrappers settle on the string_view form, so that the table can hold either digest as a
// plain function pointer.
Bytes md5(std::string_view s) { return Digest::md5(s); }
Bytes sha1(std::string_view s) { return Digest::sha1(s); }

TEST(DigestTest, KnownVectors) {
    // RFC 1321 appendix A.5 and FIPS 180 examples.
    const DigestVector vectors[] = {
        {"md5 empty", md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 a", md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"md5 abc", md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5 digits", md5,
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"md5 utf8", md5, "中文", "a7bac2239fcdcb3a067903d8077c4a07"},
        {"sha1 empty", sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1 abc", sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1 448 bits", sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& v : vectors) EXPECT_EQ(Digest::hex(v.digest(v.input)), v.hex) << v.name;
    // Bytes and text with the same content must give the same digest.
    EXPECT_EQ(Digest::md5(toBytes("abc")), Digest::md5(std::string_view("abc")));
}

TEST(DigestTest, HmacSha1Rfc2202) {
    struct Case {
        Bytes key;
        std::string data;
        const char* hex;
    };
    // The keys cover the lengths that matter: shorter than SHA-1's 64-byte block, longer (80
    // bytes, which HMAC hashes before use), and empty.
    const Case cases[] = {
        {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {toBytes("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes{}, "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    for (const auto& c : cases) EXPECT_EQ(Digest::hex(Digest::hmacSha1(c.key, toBytes(c.data))), c.hex);
    EXPECT_EQ(Digest::hex(Digest::hmacSha1("Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(DigestTest, HexCase) {
    EXPECT_EQ(Digest::hex({0x00, 0xab, 0xff}), "00abff");
    EXPECT_EQ(Digest::hex({0x00, 0xab, 0xff}, true), "00ABFF");
}

TEST(DigestTest, Base64Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    // Lengths 0 to 6 cover every remainder by three: one byte left over gives two fill characters,
    // two give one, none gives none.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Digest::base64Encode(std::string_view(plain)), encoded);
        auto decoded = Digest::base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(toString(*decoded), plain);
    }
    // These 24 bits split into the six-bit values 62, 63, 62, 63, the two symbols in which
    // standard and URL-safe base64 differ.
    const Bytes all = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(Digest::base64Encode(all), "+/+/");
}

TEST(DigestTest, Base64LineBreaks) {
    const Bytes data(100, 0x41);  // 136 characters of base64
    std::string text = Digest::base64Encode(data, 64, "\r\n");
    // 136 characters make lines of 64, 64 and 8, so there are two breaks of two characters each,
    // 140 in all. The second break starts at 64 + 2 + 64 = 130.
    ASSERT_EQ(text.size(), 136u + 2 * 2);
    EXPECT_EQ(text.substr(64, 2), "\r\n");
    EXPECT_EQ(text.substr(130, 2), "\r\n");
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");  // no break after the last line
    // Exactly one line: no break at all.
    EXPECT_EQ(Digest::base64Encode(Bytes(48, 0x41), 64, "\r\n").size(), 64u);
    EXPECT_EQ(Digest::base64Encode(std::string_view("foobar"), 4, "\n"), "Zm9v\nYmFy");
}

// Decoding skips nothing and repairs nothing: each of these texts gives no value at all, not the
// part that could be read.
TEST(DigestTest, Base64StrictDecodeRejects) {
    const char* bad[] = {
        "Zm9v\r\nYmFy",  // line break
        "Zm9v YmFy",     // blank
        "Zm9",           // not whole groups
        "Zm9vY",         //
        "Zg=a",          // character after the fill
        "Z===",          // three fill characters
        "Zg==Zm9v",      // fill before the end
        "Zm9v*mFy",      // outside the alphabet
        "Zm9v-_Fy",      // URL-safe alphabet is not standard base64
    };
    for (const char* text : bad) EXPECT_FALSE(Digest::base64Decode(text)) << text;
    // Empty text is valid and decodes to an empty value, which is different from a refusal.
    EXPECT_EQ(Digest::base64Decode(""), Bytes{});
}

}  // namespace
}  // namespace foundation
