// The SDK wire codec on its own: the writer's form, the reader's leniency and
// every damaged layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"
#include "tests/networing/WireHelpers.h"
#include "tests/support/ResidentGrowth.h"

using foundation::Bytes;
using foundation::LogCapture;
using nlohmann::json;

namespace {

// Only the beginning of the failure line; what follows it differs with the cause, so lines are
// matched by this prefix.
constexpr const char* kJsonFailure = "JSON序列化失败----";

// rfind with position 0 can match at the start of a line only, so a line that merely contains the
// prefix further on is not counted.
int jsonFailureLines(const LogCapture& capture) {
    int n = 0;
    for (const auto& line : capture.systemLines())
        if (line.rfind(kJsonFailure, 0) == 0) ++n;
    return n;
}

// A JSON object whose compact text is exactly `bytes` long: {"a":"xxx..."}.
json objectOfLength(std::size_t bytes) { return json{{"a", std::string(bytes - 8, 'x')}}; }

// Builds an answer around any base64 text, valid or not, without going through the writer. That
// lets a test damage one inner layer while the gzip and number layers stay intact, and lets it
// choose the two wrapper characters.
Bytes bodyOfBase64(const std::string& base64, char first = 'x', char last = 'y') {
    return wire::gzip(wire::wireTextOfBase64(base64, first, last));
}

}  // namespace

TEST(WireCodec, KeyTableHas64SingleUnitEntriesNotAllAlike) {
    auto table = DecodeGzipBase64::getArray();
    ASSERT_EQ(table.size(), 64u);
    for (const auto& entry : table) EXPECT_EQ(entry.size(), 1u);
    EXPECT_NE(table.front(), table.back());
    // The split is by UTF-16 unit and not by byte: "中" takes three bytes in UTF-8 but one unit
    // here, so the text gives three entries.
    EXPECT_EQ(DecodeGzipBase64::getArrayFromStr(u"a中b"),
              (std::vector<std::u16string>{u"a", u"中", u"b"}));
}

TEST(WireCodec, EmptyObjectIsFourNumbersOverTableEntriesZeroToThree) {
    auto body = DecodeGzipBase64::codingJSON(json::object());
    ASSERT_TRUE(body);
    // A number is the character's code plus the table entry at its position: 'e' is 101, so the
    // first number is 101 + k[0], and the closing '=' (61) gives 61 + k[3].
    const auto k = wire::keyCodes();
    // {} is the base64 text "e30=".
    EXPECT_EQ(wire::textOf(*body), "x" + std::to_string('e' + k[0]) + "_" + std::to_string('3' + k[1]) + "_" +
                                       std::to_string('0' + k[2]) + "_" + std::to_string('=' + k[3]) + "y");
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(*body), json::object());
}

TEST(WireCodec, WriterBreaksBase64AfterSixtyFourCharacters) {
    const auto k = wire::keyCodes();
    struct Case {
        std::size_t jsonBytes;
        std::size_t numbers;
    };
    // Base64 turns three bytes into four characters, and a break adds two numbers. 48 bytes give
    // 64 characters and no break; 49 give 68 + 2 = 70; 96 give 128 + 2 = 130, as no break follows
    // the last full line; 97 give 132 and two breaks, 136.
    for (Case c : {Case{48, 64}, Case{49, 70}, Case{96, 130}, Case{97, 136}}) {
        SCOPED_TRACE(c.jsonBytes);
        json object = objectOfLength(c.jsonBytes);
        // The frame {"a":""} takes eight bytes and the x's fill the rest, 40 of them for 48 bytes.
        // A length below eight would wrap around in objectOfLength.
        ASSERT_EQ(object.dump().size(), c.jsonBytes);
        auto pieces = wire::pieces(wire::textOf(DecodeGzipBase64::codingJSON(object).value()));
        ASSERT_EQ(pieces.size(), c.numbers);
        const std::string base64 = foundation::Digest::base64Encode(object.dump());
        // Numbers 64 and 65 are the CR LF, paired with table entries 0 and 1
        // again; the characters after them continue with entry 2.
        for (std::size_t i = 0, b = 0; i < pieces.size(); ++i) {
            // A full line with its break is 66 numbers long, so CR falls on 64 and 130, LF on 65
            // and 131. The table index runs on through the breaks: number 130 uses entry 130 % 64
            // = 2. Only real base64 characters advance b, because the text compared with holds no
            // breaks.
            int expected;
            if (i >= 64 && (i - 64) % 66 == 0) expected = '\r' + k[i % 64];
            else if (i >= 65 && (i - 65) % 66 == 0) expected = '\n' + k[i % 64];
            else expected = base64[b++] + k[i % 64];
            ASSERT_EQ(pieces[i], std::to_string(expected)) << "number " << i;
        }
    }
}

TEST(WireCodec, OwnRoundTripHoldsUpToOneLineOnly) {
    struct Case {
        json object;
        bool decodes;
    };
    // The limit of one line is 48 bytes of JSON, or 64 base64 characters. The login answer has 28
    // bytes, since each Chinese character counts three, and gives 40 characters; a single byte
    // over 48 already brings in a CR LF.
    const std::vector<Case> cases = {
        {json::object(), true},
        {json{{"a", "1"}, {"g", "登录成功"}}, true},
        {json::array({1, "二", nullptr, true}), true},
        {objectOfLength(48), true},
        {objectOfLength(49), false},  // the reader refuses the writer's line break
        {objectOfLength(500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object.dump());
        // A new capture for each case, so that the count of failure lines starts from zero.
        LogCapture capture;
        auto decoded = DecodeGzipBase64::decodingJSON(DecodeGzipBase64::codingJSON(c.object).value());
        if (c.decodes) {
            EXPECT_EQ(decoded, c.object);
            EXPECT_EQ(jsonFailureLines(capture), 0);
        } else {
            EXPECT_FALSE(decoded);
            EXPECT_EQ(jsonFailureLines(capture), 1);
        }
    }
}

TEST(WireCodec, ReaderIgnoresTheWrapperCharacters) {
    const json object{{"a", "1"}, {"b", "名字"}};
    const std::string base64 = foundation::Digest::base64Encode(object.dump());
    // The pairs include '_' and digits, which would count as a separator or as part of a number
    // anywhere else in the text. The reader must drop the first and last character by position,
    // without looking at them.
    for (auto [first, last] : {std::pair{'x', 'y'}, {'y', 'x'}, {'0', '_'}, {'_', '9'}, {' ', '\n'}}) {
        SCOPED_TRACE((std::string{first, last}));
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(bodyOfBase64(base64, first, last)), object);
    }
    // Wrapper characters outside ASCII: the text is then read in 16-bit units.
    const std::string numbers = wire::wireTextOfBase64(base64).substr(1);
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(wire::gzip("中" + numbers.substr(0, numbers.size() - 1) + "文")),
              object);
}

TEST(WireCodec, ReaderReadsNumbersLeniently) {
    const json object{{"a", "1"}, {"g", "ok"}};
    // 18 bytes of JSON make 24 base64 characters, which fit on one line, so the writer's own
    // numbers can be reused without meeting a line break.
    const auto pieces = wire::pieces(wire::textOf(DecodeGzipBase64::codingJSON(object).value()));
    struct Case {
        const char* name;
        std::string (*change)(const std::string&);
    };
    // Reading a number skips leading white space, takes a sign and stops at the first character
    // that is no digit: "101 77" is still 101. The change is applied to every number of the text,
    // so one misread number would spoil the base64.
    const Case cases[] = {
        {"leading zeros", [](const std::string& p) { return "000" + p; }},
        {"trailing non-digits", [](const std::string& p) { return p + "abc"; }},
        {"trailing blank and digits", [](const std::string& p) { return p + " 77"; }},
        {"leading white space", [](const std::string& p) { return " \t" + p; }},
        {"plus sign", [](const std::string& p) { return "+" + p; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "x";
        // The separator goes between the numbers only; one after the last number would add an
        // empty piece.
        for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? "_" : "") + c.change(pieces[i]);
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(wire::gzip(text + "y")), object);
    }
}

TEST(WireCodec, ExtraBytesAfterTheMemberAndZlibWrappingAreAccepted) {
    const json object{{"a", "1"}, {"g", "欢迎"}};
    Bytes body = DecodeGzipBase64::codingJSON(object).value();
    Bytes extended = body;
    // The extra bytes include 0x1f 0x8b, the two bytes that open a gzip member, to show that the
    // reader does not take them for a further member.
    for (std::uint8_t b : {0x00, 0x1f, 0x8b, 0xff, 0x42}) extended.push_back(b);
    Bytes twoMembers = body;
    // If both members were inflated, the text would hold the answer twice with wrapper characters
    // in its middle, and the result would no longer equal the object.
    twoMembers.insert(twoMembers.end(), body.begin(), body.end());
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(extended), object);
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(twoMembers), object);
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(wire::zlibWrapped(wire::textOf(body))), object);
}

TEST(WireCodec, DamagedAnswersGiveNothing) {
    const Bytes good = DecodeGzipBase64::codingJSON(json{{"a", "1"}}).value();
    // A gzip member ends in eight bytes of checksum and length. Cutting six leaves the compressed
    // data whole but the trailer incomplete, and the answer must still be refused.
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size()) - 6);
    Bytes flipped = good;
    // The plain gzip header is ten bytes long, so index 12 lies in the compressed data behind it.
    flipped[12] ^= 0xff;
    // Well-formed JSON, refused for its depth alone: 600 arrays, one inside the other.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    struct Case {
        const char* name;
        Bytes body;
        bool logged;  // the JSON failure line is written
    };
    // Where an answer breaks decides whether a line is logged. Failures to inflate, to read the
    // text as UTF-8 or to find both wrapper characters are silent. From the number layer inward
    // there is one line for each answer, even where an outer layer, such as the base64, is the one
    // that failed. A bare string or number is refused as well, since the top level must be an
    // object or a list.
    const std::vector<Case> cases = {
        {"empty body", {}, false},
        {"not gzip", foundation::toBytes("hello, world"), false},
        {"truncated member", truncated, false},
        {"damaged deflate data", flipped, false},
        {"inflates to nothing", wire::zlibWrapped(""), false},
        {"inflates to bad UTF-8", wire::gzip("x\xff\xfey"), false},
        {"one character", wire::gzip("x"), false},
        {"only the wrapper", wire::gzip("xy"), true},
        {"number layer damaged", wire::gzip("xabc_def_ghi_jkly"), true},
        {"number beyond 32 bits", wire::gzip("x99999999999_1_2_3y"), true},
        {"base64 without fill", bodyOfBase64("e30"), true},
        {"base64 in lines", bodyOfBase64(foundation::Digest::base64Encode(std::string(60, '{'), 64, "\r\n")), true},
        {"decoded bytes not UTF-8", bodyOfBase64(foundation::Digest::base64Encode("{\"a\":\"\xff\"}")), true},
        {"JSON cut short", bodyOfBase64(foundation::Digest::base64Encode("{\"a\":")), true},
        {"bare string", bodyOfBase64(foundation::Digest::base64Encode("\"abc\"")), true},
        {"bare number", bodyOfBase64(foundation::Digest::base64Encode("12")), true},
        {"nested too deep", bodyOfBase64(foundation::Digest::base64Encode(deep)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_FALSE(DecodeGzipBase64::decodingJSON(c.body));
        // The silent cases are checked for zero lines too, so a new log line in an outer layer
        // would fail here.
        EXPECT_EQ(jsonFailureLines(capture), c.logged ? 1 : 0);
    }
}

TEST(WireCodec, FailureLineNeverShowsTheAnswersText) {
    // Damaged answers that stop inside or right after a secret: the line says
    // where and why, but not what the text held.
    const std::string secret = "pw-secret-7";
    // Each text breaks the JSON at a different spot near the secret, because a parser's error
    // message often quotes the input around the place where it stopped.
    const std::vector<std::string> texts = {
        "{\"a\":\"1\",\"c\":\"" + secret,                  // cut inside the password
        "{\"a\":\"1\",\"c\":\"" + secret + "\\q\"}",          // bad escape after it
        "{\"a\":\"1\",\"c\":" + secret + "}",                // the password unquoted
        "{\"d\":\"{\\\"PRIVATE\\\":\\\"" + secret + "\n\"}",   // a line break inside the key's text
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        LogCapture capture;
        EXPECT_FALSE(DecodeGzipBase64::decodingJSON(bodyOfBase64(foundation::Digest::base64Encode(text))));
        // Exactly one line must exist first; without it the search below would pass simply because
        // nothing was logged.
        ASSERT_EQ(jsonFailureLines(capture), 1);
        // Searches for a part of the secret, so a line that quotes only a piece around that part
        // is caught as well.
        for (const auto& line : capture.allLines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST(WireCodec, WriterRefusesWhatJsonCannotHold) {
    // The first two are valid JSON values but neither an object nor a list; the third is an object
    // whose string is not UTF-8. The writer returns nothing for each and logs the same failure
    // line as the reader.
    for (const json& value : {json("text"), json(12), json{{"a", std::string("\xff\xfe")}}}) {
        SCOPED_TRACE(value.type_name());
        LogCapture capture;
        EXPECT_FALSE(DecodeGzipBase64::codingJSON(value));
        EXPECT_EQ(jsonFailureLines(capture), 1);
    }
}

TEST(GzipUtility, EmptyInputIsRefusedOrKept) {
    LogCapture capture;
    EXPECT_FALSE(RDNGzipUtillity::gzipData({}));
    EXPECT_EQ(capture.systemLines(),
              std::vector<std::string>{
                  "+[RDNGzipUtillity gzipData:]: Error: Can't compress an empty or nil NSData object"});
    // The two directions differ: compressing nothing gives no value and a log line, while
    // inflating nothing gives a value that is present and empty.
    EXPECT_EQ(RDNGzipUtillity::uncompressZippedData({}), Bytes{});
}

TEST(GzipUtility, InflatesFarBeyondItsFirstBuffer) {
    std::string text;
    // The numbers 0 to 96 over and over, nearly three bytes for each round of the loop, make more
    // than half a million bytes that compress very well.
    for (int i = 0; i < 200000; ++i) text += std::to_string(i % 97) + "_";
    Bytes packed = RDNGzipUtillity::gzipData(foundation::toBytes(text)).value();
    // Makes sure that the text is over four times the packed size, so an output buffer sized after
    // the input has to grow.
    ASSERT_LT(packed.size() * 4, text.size());
    ASSERT_EQ(packed[0], 0x1f);  // a gzip member
    ASSERT_EQ(packed[1], 0x8b);
    EXPECT_EQ(RDNGzipUtillity::uncompressZippedData(packed), foundation::toBytes(text));
}

TEST(WireCodec, AnswersUpToTheInflateLimitDecodeAndLongerOnesAreRefused) {
    // A one-mebibyte answer (well beyond any the server sends) padded at its
    // end, where the reader skips what follows the last number's digits.
    const json object{{"a", "1"}, {"p", std::string(1 << 20, 'x')}};
    // Built directly and not by the writer, whose line breaks the reader would refuse in an answer
    // of this length.
    const std::string text = wire::wireTextOfBase64(foundation::Digest::base64Encode(object.dump()));
    constexpr std::size_t limit = RDNGzipUtillity::kInflatedLimit;
    // Also guards the padding below: a text longer than the limit would make the unsigned
    // difference wrap around.
    ASSERT_LE(text.size(), limit);
    for (std::size_t length : {limit, limit + 1}) {
        SCOPED_TRACE(length);
        std::string padded = text;
        // Inserts before the last character, so the closing wrapper stays last and the padding
        // follows the digits of the last number, where it is skipped. Only the length differs
        // between the two rounds.
        padded.insert(padded.size() - 1, length - text.size(), 'a');
        LogCapture capture;
        const auto decoded = DecodeGzipBase64::decodingJSON(wire::gzip(padded));
        if (length <= limit) {
            EXPECT_EQ(decoded, object);
        } else {
            EXPECT_FALSE(decoded);
        }
        EXPECT_EQ(jsonFailureLines(capture), 0);  // refused as a damaged gzip member is: nothing logged
    }
}

TEST(WireCodec, DecompressionBombsAreRefusedInLittleMemory) {
    // Bodies of about 1.1 MB whose wire text is 256 MiB of a valid answer;
    // read whole, its JSON alone would be 48 MiB.
    const std::string before = R"({"a":"1","g":")";
    for (const char* opening : {"x", "中"}) {  // read as ASCII, or in 16-bit units
        SCOPED_TRACE(opening);
        const Bytes bomb = wire::inflatingBody(before, "\"}", std::size_t{256} << 20, opening);
        // The packed body must stay small, so that the memory measured below can come only from
        // what the reader inflates.
        ASSERT_LT(bomb.size(), 2u << 20);
        LogCapture capture;
        // Stands after the building of the bomb, to leave that work out of the measured stretch.
        testsupport::ResidentGrowth growth;
        EXPECT_FALSE(DecodeGzipBase64::decodingJSON(bomb));
        // A quarter of the inflated text: a reader that inflated the whole body and checked its
        // length afterwards would exceed it.
        EXPECT_LT(growth.peakBytes(), std::size_t{64} << 20);
        EXPECT_EQ(jsonFailureLines(capture), 0);
    }
}
