// The quick JSON road beside nlohmann's reader and writer: it takes the
// SDK's usual texts and values and gives exactly what nlohmann gives, and it
// leaves everything else to nlohmann.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "sdk/NetWoring/NetWorkManager/PlainJSON.h"
#include "tests/support/SameJSON.h"

using nlohmann::json;

namespace {

// Builds depth opening brackets followed by as many closing ones, so nested(2) is "[[]]". The
// tests below use it on both sides of the depth limit of 512 they pass to read: 512 levels are
// read, 513 are left to nlohmann.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(PlainJSON, ReadsUsualTextsAsNlohmannDoes) {
    // The integers here have 18 digits. The next test shows 19 digits being left to nlohmann even
    // where the value would fit 64 bits. In the text with "a" three times the last value, [3],
    // must win, as it does in nlohmann.
    const std::string texts[] = {
        "{}",
        " [ ] ",
        "\r\n\t{\"a\" : \"1\" , \"b\":\"player01\"}\n",
        R"({"a":1,"b":-2,"c":0,"d":-0,"e":999999999999999999,"f":-999999999999999999})",
        R"({"k":"a\"b\\c\/d\b\f\n\r\tz"})",
        R"({"k":"\u767b\u5F55","e":"\ud83d\ude00","z":"\u0000"})",
        R"({"a":1,"a":{"b":2},"a":[3]})",
        R"([true,false,null,[{}],{"x":[]},"",1])",
        "{\"g\":\"登录成功\",\"e\":\"\xf0\x9f\x98\x80\",\"l\":\"\xc2\xa9\xef\xbf\xbf\xf4\x8f\xbf\xbf\"}",
        nested(512),
    };
    for (const std::string& text : texts) {
        // Cuts the trace short, since the nested text alone is 1024 characters long.
        SCOPED_TRACE(text.substr(0, 80));
        const auto plain = plainjson::read(text, 512);
        // Must be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(plain.has_value());
        EXPECT_TRUE(testsupport::sameJSON(*plain, json::parse(text)));
    }
}

TEST(PlainJSON, LeavesEveryOtherTextToNlohmann) {
    // The last entry passes its length because a plain literal would end at the NUL and leave
    // "{}", which the quick reader accepts.
    const std::string texts[] = {
        // nlohmann reads these
        R"({"f":1.5})", R"({"e":1e3})", R"({"n":1234567890123456789})", R"({"n":-1234567890123456789})",
        "\"text\"", "12", "\xef\xbb\xbf{}", nested(513),
        // nlohmann refuses these, naming the fault
        "", "   ", R"({"a":01})", R"({"a":-})", R"({"a":"\ud800"})", R"({"a":"\ud800\u0041"})", R"({"a":"\udc00"})",
        R"({"a":"\x"})", R"({"a":"\u12g4"})", "{\"a\":\"\x01\"}", "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xed\xa0\x80\"}",
        "{\"a\":\"\xf4\x90\x80\x80\"}", "{\"a\":\"\xe7\x99\"}", "{\"a\":\"\xff\"}", R"({"a":1,})", "[1 2]",
        R"({"a"})", R"({"a":tru})", "{} x", R"({"a":"1")", "[", std::string("{}\0", 3),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        // Checks the quick reader alone. nlohmann is not called here, so the grouping of the texts
        // above is not tested by this loop.
        EXPECT_FALSE(plainjson::read(text, 512).has_value());
    }
}

TEST(PlainJSON, WritesUsualValuesAsNlohmannDumps) {
    // The two numeric limits need both signed and unsigned output. The long text puts one escaped
    // quote after 100 plain characters and before 37 more, so text on both sides of an escape has
    // to survive.
    const json values[] = {
        json::object(),
        json::array(),
        json{{"a", "1"}, {"b", "player01"}, {"g", "登录成功"}, {"e", "\xf0\x9f\x98\x80"}},
        json{{"q", "\"\\/\b\f\n\r\t\x01\x1f\x7f"}, {"k\n\"", nullptr}},
        json{{"n", std::numeric_limits<std::int64_t>::min()},
             {"u", std::numeric_limits<std::uint64_t>::max()},
             {"z", 0},
             {"m", -7}},
        json::array({true, false, nullptr, json::array(), json{{"x", json::array({1, "二"})}}}),
        json{{"long", std::string(100, 'x') + "\"" + std::string(37, 'y')}},
    };
    for (const json& value : values) {
        SCOPED_TRACE(value.dump());
        // A fresh string for each value, because the comparison below covers the whole of it.
        std::string out;
        ASSERT_TRUE(plainjson::write(value, out));
        EXPECT_EQ(out, value.dump());
    }
}

TEST(PlainJSON, LeavesFloatsAndBrokenTextsToNlohmann) {
    // The float 0.0 counts as a float although it is whole, and it sits behind values that can be
    // written. Broken UTF-8 is tried both as a value and as a key.
    const json values[] = {
        json{{"f", 1.5}},
        json::array({1, json{{"a", 0.0}}}),
        json{{"a", "\xff"}},
        json{{"a", "\xe7\x99"}},
        json{{"\xc0\xaf", "1"}},
        json::binary({1, 2}),
    };
    // No trace of value.dump() here, since nlohmann's dump throws on the invalid UTF-8 in some of
    // these values. What a refused write leaves in out is not checked, so callers should not rely
    // on it.
    for (const json& value : values) {
        std::string out;
        EXPECT_FALSE(plainjson::write(value, out));
    }
}
