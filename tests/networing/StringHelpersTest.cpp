// The string helpers: digests, the signed query of the SDK web pages, URL
// escaping, validators and the SDK resource paths.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/RunLoop.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "tests/networing/NetworingFixture.h"

using StringHelpersTest = NetworingTest;

TEST(StringHelpers, Md5IsLowercaseHexUpToTheFirstNul) {
    EXPECT_EQ(md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The explicit length 7 keeps the NUL and "def" inside the string. Built from the plain
    // literal it would end at "abc", and the check would prove nothing.
    EXPECT_EQ(md5String(std::string("abc\0def", 7)), md5String("abc"));
    EXPECT_EQ(md5String("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
    // 0x00 and 0x0f have a zero high digit, so a conversion without padding would give fewer than
    // eight digits.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(stringFromBytes(bytes, 4), "000fabff");
}

TEST_F(StringHelpersTest, SignedQueryUsesOneRoundedTimeForBothPlaces) {
    auto& loop = foundation::RunLoop::main();
    ShareVale::sharedInstance()->setUserName("player01");
    struct Case {
        double now;
        const char* shown;
    };
    // The fraction .2 rounds down and .7 rounds up to 1700000001, so cutting the fraction off
    // would fail the second case.
    for (const auto& c : {Case{1700000000.2, "1700000000"}, Case{1700000000.7, "1700000001"}}) {
        loop.useManualClock(c.now);
        // The appkey is part of the signed text but does not appear in the query itself.
        const std::string expectedSign =
            md5String(std::string("username=player01&appkey=qxdevsign&logintime=") + c.shown);
        EXPECT_EQ(getWebViewURLArgument(), std::string("?gameid=41&username=player01&logintime=") + c.shown +
                                               "&sign=" + expectedSign);
    }
}

TEST_F(StringHelpersTest, ResourcePathsFallBackToTheMainBundle) {
    EXPECT_EQ(getImagePath("KVBSNAV_backArrow"), "QXSDK.bundle/KVBSNAV_backArrow");
    EXPECT_EQ(getBundlePath(), bundle_->path() + "/QXSDK.bundle");
    // With the folder gone the same calls give other paths, so the helpers must look for it on
    // every call and not keep an earlier result.
    bundle_->removeFile("QXSDK.bundle");
    EXPECT_EQ(getImagePath("KVBSNAV_backArrow"), "KVBSNAV_backArrow");
    EXPECT_EQ(getBundlePath(), bundle_->path());
}

TEST(StringHelpers, UrlEscapingUsesGb18030AndEscapesReservedCharacters) {
    EXPECT_EQ(URLEncodedString("a-b_c.d"), "a-b_c.d");
    EXPECT_EQ(URLEncodedString("a b&c=d/e?f#g%h+i:j@k"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi%3Aj%40k");
    EXPECT_EQ(URLEncodedString("~!*'()"), "%7E%21%2A%27%28%29");
    EXPECT_EQ(URLEncodedString("中"), "%D6%D0");  // GB 18030 bytes, not UTF-8
    // A lone 0xff byte is not valid UTF-8, so there is no text to convert and no result.
    EXPECT_FALSE(URLEncodedString("\xff"));
}

TEST(StringHelpers, WhitespaceAndValidators) {
    EXPECT_TRUE(isEmptyOrWhitespace(std::nullopt));
    EXPECT_TRUE(isEmptyOrWhitespace(std::string("")));
    EXPECT_TRUE(isEmptyOrWhitespace(std::string(" \t ")));
    // A newline does not count as whitespace here; of the two trimming helpers below, only the
    // second removes it.
    EXPECT_FALSE(isEmptyOrWhitespace(std::string("\n")));
    EXPECT_EQ(trimmedWhitespaceString(" \ta b\t "), "a b");
    EXPECT_EQ(trimmedWhitespaceString("\na\n"), "\na\n");
    EXPECT_EQ(trimmedWhitespaceAndNewlineString("\r\n a b \n"), "a b");

    struct Case {
        const char* text;
        bool weak;
    };
    // True needs both a letter and a digit and a fitting length: "a1" is too short, 20 characters
    // pass and 21 do not. Other characters may stand beside them, but a newline may not.
    for (const auto& c : {Case{"abc123", true}, Case{"abcdef", false}, Case{"123456", false}, Case{"a1", false},
                          Case{"abcdefghij1234567890", true}, Case{"abcdefghij12345678901", false},
                          Case{"密码密码a1", true}, Case{"abc\n123", false}})
        EXPECT_EQ(isWeakPswd(c.text), c.weak) << c.text;

    EXPECT_TRUE(isTelephone("13812345678"));
    EXPECT_TRUE(isTelephone("01012345678"));
    EXPECT_FALSE(isTelephone("1381234567"));
    EXPECT_FALSE(isTelephone("23812345678"));
    EXPECT_TRUE(isEmail("Player.One@Example.COM"));
    EXPECT_TRUE(isEmail("a@[127.0.0.1]"));
    EXPECT_FALSE(isEmail("no-at-sign"));
    // The address has the right shape; its 300-character local part makes it too long.
    EXPECT_FALSE(isEmail(std::string(300, 'a') + "@example.com"));
}
