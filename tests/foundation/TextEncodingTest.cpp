#include "platform/foundation/TextEncoding.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

// The extra characters the SDK's URL escaping asks for.
constexpr std::string_view kSdkExtra = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

TEST(TextEncodingTest, Gb18030EscapingOfChineseText) {
    EXPECT_EQ(TextEncoding::percentEscapeGb18030("中文"), "%D6%D0%CE%C4");
    EXPECT_EQ(TextEncoding::percentEscapeGb18030("用户 名=张三&x", kSdkExtra),
              "%D3%C3%BB%A7%20%C3%FB%3D%D5%C5%C8%FD%26x");
    // Every byte of a non-ASCII character is escaped, even a trail byte in the
    // ASCII range ("丂" is 0x81 0x40) or the digits of a four-byte form.
    EXPECT_EQ(TextEncoding::percentEscapeGb18030("€"), "%A2%E3");
    EXPECT_EQ(TextEncoding::percentEscapeGb18030("丂@"), "%81%40@");
    EXPECT_EQ(TextEncoding::percentEscapeGb18030("\xF0\x9F\x98\x80"), "%94%39%FC%36");
    EXPECT_FALSE(TextEncoding::percentEscapeGb18030("\xff"));
}

TEST(TextEncodingTest, Gb18030RoundTrip) {
    const std::string text = "支付宝 WeChat ✓ \xF0\x9F\x98\x80";
    auto gb = TextEncoding::utf8ToGb18030(text);
    ASSERT_TRUE(gb);
    EXPECT_EQ(TextEncoding::gb18030ToUtf8(*gb), text);
    EXPECT_FALSE(TextEncoding::gb18030ToUtf8("\x81"));  // truncated two-byte form
}

TEST(TextEncodingTest, PercentEscapeUtf8) {
    EXPECT_EQ(TextEncoding::percentEscape("a b/c?d=é"), "a%20b/c?d=%C3%A9");
    EXPECT_EQ(TextEncoding::percentEscape("a+b/c=", "+/="), "a%2Bb%2Fc%3D");
    EXPECT_EQ(TextEncoding::percentEscape("[x]<y>\"{}|\\^`"), "%5Bx%5D%3Cy%3E%22%7B%7D%7C%5C%5E%60");
    EXPECT_EQ(TextEncoding::percentEscapeUnreserved("aZ0-._~!*'();:@&=+$,/?#[]% é"),
              "aZ0-._~%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%25%20%C3%A9");
}

TEST(TextEncodingTest, PercentDecode) {
    EXPECT_EQ(TextEncoding::percentDecode("a%20b+c%C3%A9%e4%b8%ad"), "a b+cé中");
    EXPECT_FALSE(TextEncoding::percentDecode("%"));
    EXPECT_FALSE(TextEncoding::percentDecode("ab%2"));
    EXPECT_FALSE(TextEncoding::percentDecode("%zz"));
    EXPECT_FALSE(TextEncoding::percentDecode("%D6%D0"));  // GB 18030 bytes are not UTF-8
    EXPECT_EQ(TextEncoding::percentDecodeBytes("%D6%D0"), "\xD6\xD0");
}

TEST(TextEncodingTest, Utf16RoundTripAndInvalidInput) {
    const std::string text = "aé中\xF0\x9F\x98\x80";
    auto u16 = TextEncoding::utf8ToUtf16(text);
    ASSERT_TRUE(u16);
    EXPECT_EQ(*u16, (std::u16string{u'a', u'é', u'中', 0xD83D, 0xDE00}));
    EXPECT_EQ(TextEncoding::utf16ToUtf8(*u16), text);

    const char* invalid[] = {
        "\x80",              // lone continuation byte
        "\xC3",              // truncated sequence
        "\xC0\xAF",          // overlong slash
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
    };
    for (const char* s : invalid) {
        EXPECT_FALSE(TextEncoding::utf8ToUtf16(s)) << ::testing::PrintToString(std::string(s));
        EXPECT_FALSE(TextEncoding::isValidUtf8(s));
    }
    EXPECT_FALSE(TextEncoding::utf16ToUtf8(std::u16string{u'a', 0xD800}));
    EXPECT_FALSE(TextEncoding::utf16ToUtf8(std::u16string{0xDC00, u'a'}));
}

}  // namespace
}  // namespace foundation
