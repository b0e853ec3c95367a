// The checking base64 decoder and the byte-buffer base64 helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sdk/PaySDK/Base64.h"
#include "sdk/PaySDK/NSDataBase64Additions.h"

namespace {

// Passes `length` through both ways: it goes in as the room offered and comes back as whatever the
// decoder left in it. Callers must therefore look at the return value and at the changed length.
int decode(const std::string& source, std::size_t& length, foundation::Bytes* out = nullptr) {
    foundation::Bytes buffer(length);
    const int answer = decodeBase64Buffer(buffer.data(), length,
                                          reinterpret_cast<const std::uint8_t*>(source.data()),
                                          source.size());
    if (out != nullptr) {
        // When the room is too small the reported length can exceed the buffer (2 offered, 3
        // needed), so the smaller of the two is taken. Otherwise the resize would append zero
        // bytes that were never decoded.
        buffer.resize(std::min(length, buffer.size()));
        *out = buffer;
    }
    return answer;
}

}  // namespace

TEST(Base64, DecodeBufferAnswers) {
    struct Case {
        const char* name;
        std::string source;
        std::size_t lengthIn;
        int answer;
        std::size_t lengthOut;
    };
    // Room is counted as three bytes for a group of four characters, whatever its fill: "Zg=="
    // holds one byte, yet room 2 is refused and 3 is asked for. With room 3 the length then drops
    // to the 1 byte really decoded. An invalid character leaves the length as it came in.
    const Case cases[] = {
        {"one group", "Zm9v", 3, 0, 3},
        {"two fill characters, room too small", "Zg==", 2, kBase64BufferTooSmall, 3},
        {"two fill characters", "Zg==", 3, 0, 1},
        {"CR LF and LF line breaks", "Zm9v\r\nYmFy\n", 6, 0, 6},
        {"empty source keeps the length", "", 7, 0, 7},
        {"only line breaks", "\r\n\n", 5, 0, 5},
        {"alphabet after fill", "Zg=a", 3, kBase64InvalidCharacter, 3},
        {"three fill characters", "Z===", 3, kBase64InvalidCharacter, 3},
        {"CR without LF", "Zm9v\rYmFy", 6, kBase64InvalidCharacter, 6},
        {"CR as the last byte", "Zm9v\r", 6, kBase64InvalidCharacter, 6},
        {"space", "Zm 9v", 6, kBase64InvalidCharacter, 6},
        {"byte above 127", "Zm9\xC3\xA9", 6, kBase64InvalidCharacter, 6},
        {"incomplete last group ignored", "Zm9vYm", 5, 0, 3},
    };
    for (const auto& c : cases) {
        std::size_t length = c.lengthIn;
        EXPECT_EQ(decode(c.source, length), c.answer) << c.name;
        EXPECT_EQ(length, c.lengthOut) << c.name;
    }
    std::size_t length = 6;
    foundation::Bytes out;
    ASSERT_EQ(decode("Zm9v\r\nYmFy", length, &out), 0);
    EXPECT_EQ(foundation::toString(out), "foobar");

    // No destination, whatever length is claimed: only the needed length.
    std::size_t claimed = 100;
    // The needed length replaces the claim: four characters make one group, so 100 comes back as
    // 3.
    EXPECT_EQ(decodeBase64Buffer(nullptr, claimed, reinterpret_cast<const std::uint8_t*>("Zm9v"), 4),
              kBase64BufferTooSmall);
    EXPECT_EQ(claimed, 3u);
}

TEST(Base64, DecodeString) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Invalid text gives the same empty result as empty text, so a caller cannot tell the two
    // apart from the bytes alone.
    const Case cases[] = {
        {"Zm9vYmFy", "foobar"}, {"Zm8=", "fo"}, {"Zg==\n", "f"}, {"", ""}, {"\n", ""},
        {"Zm9v YmFy", ""},      {"Zg=a", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foundation::toString(Base64::decodeString(c.text)), c.bytes) << c.text;
    }
}

TEST(Base64, EncodingWithLineLength) {
    const foundation::Bytes six = foundation::toBytes("foobar");
    struct Case {
        foundation::Bytes data;
        std::uint32_t lineLength;
        const char* text;
    };
    // A break follows the first whole group that reaches the line length. Length 6 is passed at 8
    // characters, so the break comes there; length 9 is never reached by 8 characters, so none is
    // added. Zero means no breaks.
    const Case cases[] = {
        {six, 0, "Zm9vYmFy"},
        {six, 4, "Zm9v\nYmFy\n"},
        {six, 6, "Zm9vYmFy\n"},
        {six, 8, "Zm9vYmFy\n"},
        {six, 9, "Zm9vYmFy"},
        {foundation::toBytes("fooba"), 4, "Zm9v\nYmE=\n"},
        {foundation::toBytes("f"), 0, "Zg=="},
        {{}, 4, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64EncodingWithLineLength(c.data, c.lineLength), c.text) << c.lineLength;
    }
    EXPECT_EQ(base64Encoding(six), "Zm9vYmFy");
}

TEST(Base64, LenientDecoding) {
    struct Case {
        std::optional<std::string> text;
        const char* bytes;
    };
    // Line breaks, spaces and "-" are skipped, and "=" ends the text. The fill decides what
    // becomes of a half group: "Ym=" still yields "b", while a bare "Ym" is dropped. A byte above
    // 127 empties the whole result, even after a valid group.
    const Case cases[] = {
        {std::nullopt, ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\n Ym-Fy", "foobar"},
        {"Zm8=", "fo"},
        {"Zg==", "f"},
        {"Zm9vYm=ignored", "foob"},
        {"Zm9vYm", "foo"},
        {"=Zm9v", ""},
        {"Zm9v\xC3\xA9", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foundation::toString(dataWithBase64EncodedString(c.text)), c.bytes)
            << c.text.value_or("(none)");
    }
}
