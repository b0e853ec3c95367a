/*
 * Builds one property list with a value of each kind the tests care about, sends it through the
 * XML and binary writers and back, and feeds the parser damaged and hostile input. Valid samples
 * come from the serializer itself, while the deeply nested and shared ones are assembled by hand
 * as raw bytes or text, since only their shape matters. Parsing is expected to report failure
 * through an empty result with an error text, not by crashing. The last tests carry the same
 * sample through files and JSON.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/foundation/TempDir.h"

namespace foundation {
namespace {

// Each call builds a new, equal value, so a test can compare a parsed copy against a second call.
// The values sit at edges: 2^40 needs more than 32 bits, 0.1 has no exact binary form and so needs
// enough digits in XML, and the text needs both UTF-8 and escaping.
PlistValue sample() {
    PlistValue root = PlistValue::dictionary();
    root["text"] = "中文 & <xml>";
    root["empty"] = "";
    root["integer"] = 42;
    root["negative"] = -7;
    root["big"] = std::int64_t{1} << 40;
    root["real"] = 0.1;
    root["yes"] = true;
    root["no"] = false;
    root["date"] = PlistValue::date(1700000000);
    // The zero byte shows that data is carried by length and not cut at a terminator.
    root["data"] = Bytes{0x00, 0xff, 0x10};
    root["list"] = PlistValue::Array{1, "two", PlistValue::Array{}};
    // Indexing a key that is absent creates it, and indexing that new value again turns it into a
    // dictionary.
    root["nested"]["key"] = "value";
    return root;
}

TEST(PropertyListTest, RoundTripInBothFormats) {
    for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        std::string bytes = PropertyList::serialize(sample(), format);
        auto read = PropertyList::parse(bytes);
        ASSERT_TRUE(read) << read.error;
        EXPECT_EQ(*read.value, sample()) << bytes;
    }
    EXPECT_EQ(PropertyList::serialize(sample(), PlistFormat::Binary).substr(0, 8), "bplist00");
    // The XML form writes dates to the second; the binary form keeps fractions.
    const PlistValue fractional = PlistValue::date(1700000000.25);
    EXPECT_EQ(PropertyList::parse(PropertyList::serialize(fractional, PlistFormat::Binary)).value, fractional);
    EXPECT_EQ(PropertyList::parse(PropertyList::serialize(fractional, PlistFormat::Xml)).value,
              PlistValue::date(1700000000));
}

// `bytes` with the first `from` replaced by `to`.
std::string patched(std::string bytes, std::string_view from, std::string_view to) {
    // `from` must occur in `bytes`: a failed find gives npos, and replace then throws
    // std::out_of_range. In binary input `to` must also have the length of `from`, or the offsets
    // stored behind it would point to the wrong places.
    return bytes.replace(bytes.find(from), from.size(), to);
}

TEST(PropertyListTest, DamagedInputGivesAnError) {
    const std::string xml = PropertyList::serialize(sample(), PlistFormat::Xml);
    const std::string bin = PropertyList::serialize(sample(), PlistFormat::Binary);
    // A single short key and value, so that each text to be patched occurs just once in the binary
    // form.
    PlistValue small = PlistValue::dictionary();
    small["ab"] = "xy";
    const std::string keyed = PropertyList::serialize(small, PlistFormat::Binary);
    const std::string damaged[] = {
        patched(keyed, "ab", std::string("a\0", 2)),  // a key holding a NUL (libplist aborts on it)
        patched(keyed, "xy", "\xff\xfe"),              // text that is not UTF-8 (could not be written back)
        "",
        "not a property list",
        xml.substr(0, xml.size() / 2),
        bin.substr(0, bin.size() / 2),
        bin.substr(0, 8),
        "bplist00" + std::string(40, '\xff'),
        "<plist><dict><key>a</key><integer>1",
    };
    // Each damaged input must both fail and say why; an empty error would leave callers nothing to
    // log.
    for (const auto& bytes : damaged) {
        auto read = PropertyList::parse(bytes);
        EXPECT_FALSE(read) << ::testing::PrintToString(bytes);
        EXPECT_FALSE(read.error.empty());
    }
}

// Writes the lowest byte last and works backwards: 0x0102 in width 4 becomes 00 00 01 02. The
// caller must have sized `out` to hold at + width bytes.
void putBigEndian(std::string& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) out[at + i] = static_cast<char>(value & 0xff);
}

// A binary property list of `levels` arrays, each holding the next `copies`
// times (the innermost empty): 1 + 4 * copies bytes of object and 4 of offset
// a level.
std::string nestedBinary(std::size_t levels, std::size_t copies = 1) {
    // The layout is an 8-byte header, the objects, the offset table and a 32-byte trailer. For
    // nestedBinary(3) an object takes 5 bytes, the table starts at 23 and the whole is 67 bytes
    // long.
    const std::size_t objectSize = 1 + 4 * copies;
    const std::size_t table = 8 + objectSize * levels;
    std::string bytes(table + 4 * levels + 32, '\0');
    bytes.replace(0, 8, "bplist00");
    for (std::size_t i = 0; i < levels; ++i) {
        const std::size_t at = 8 + objectSize * i;
        putBigEndian(bytes, table + 4 * i, at, 4);
        // The high half 0xA marks an array and the low half holds its count, so `copies` must stay
        // below 15, the value that announces a separate count.
        bytes[at] = static_cast<char>(i + 1 < levels ? 0xA0 + copies : 0xA0);
        // Level i refers to object i + 1. The innermost array has count 0, so the zero bytes left
        // in its reference slots are not part of it.
        for (std::size_t c = 0; i + 1 < levels && c < copies; ++c) putBigEndian(bytes, at + 1 + 4 * c, i + 1, 4);
    }
    const std::size_t trailer = bytes.size() - 32;
    bytes[trailer + 6] = bytes[trailer + 7] = 4;  // offset and reference widths
    putBigEndian(bytes, trailer + 8, levels, 8);  // objects (the top one is object 0)
    // Trailer bytes 16 to 23, the index of the top object, stay zero from the string's
    // construction.
    putBigEndian(bytes, trailer + 24, table, 8);
    return bytes;
}

// `piece` written `times` times over (by doubling: a million appends are slow
// in a sanitized build).
std::string repeated(std::string piece, std::size_t times) {
    // Takes the binary digits of `times` from the lowest up. For 5 (101) it appends one piece,
    // skips the doubled one, then appends the one of four pieces.
    std::string out;
    for (; times > 0; times >>= 1, piece += piece)
        if (times & 1) out += piece;
    return out;
}

std::string nestedXml(std::size_t levels) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + repeated("<array>", levels) +
           repeated("</array>", levels) + "</plist>";
}

TEST(PropertyListTest, DeepNestingGivesAnErrorNotACrash) {
    // Three nested arrays, the top one (object 0) made to hold itself: its
    // member reference (bytes 9 to 12) names object 0.
    std::string selfHolding = nestedBinary(3);
    // The offset 9 is the 8-byte header plus the marker byte of object 0. Following the reference
    // would never end, so the parser has to stop on depth.
    putBigEndian(selfHolding, 9, 0, 4);
    const struct {
        const char* name;
        std::string bytes;
        std::size_t levels;  // 0: refused
    } cases[] = {
        {"binary, 400 levels", nestedBinary(400), 400},
        {"XML, 400 levels", nestedXml(400), 400},
        {"binary, 100000 levels", nestedBinary(100000), 0},
        {"XML, 1000000 levels", nestedXml(1000000), 0},
        {"binary, an array holding itself", selfHolding, 0},
    };
    // The limit lies somewhere between 400 and 100000 levels; both formats must report it with the
    // same text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = PropertyList::parse(c.bytes);
        if (c.levels == 0) {
            EXPECT_FALSE(read);
            EXPECT_EQ(read.error, "property list nested too deeply");
            continue;
        }
        ASSERT_TRUE(read) << read.error;
        std::size_t levels = 1;
        // Walks down while an array has one member. The innermost is empty and ends the walk, and
        // counting starts at 1 so that the innermost level is included.
        for (const PlistValue* v = &*read.value; v->size() == 1; v = v->at(0)) ++levels;
        EXPECT_EQ(levels, c.levels);
    }
}

TEST(PropertyListTest, SharedReferencesThatUnfoldIntoMillionsOfValuesAreRefused) {
    // Each array holds the next one twice: 30 levels unfold into 2^30 values
    // in under 300 bytes. A modest sharing stays readable.
    auto huge = PropertyList::parse(nestedBinary(30, 2));
    EXPECT_FALSE(huge);
    EXPECT_EQ(huge.error, "property list unfolds into too many values");

    // Ten levels with two references each unfold into 2^10 - 1 = 1023 arrays, which is within the
    // limit. Sharing as such is therefore accepted.
    auto modest = PropertyList::parse(nestedBinary(10, 2));
    ASSERT_TRUE(modest) << modest.error;
    EXPECT_EQ(modest.value->size(), 2u);
}

TEST(PropertyListTest, FileWriteAndRead) {
    testing::TempDir dir;
    const std::string path = dir / "x.plist";
    EXPECT_FALSE(PropertyList::readFile(path));
    ASSERT_TRUE(PropertyList::writeFile(path, sample()));
    auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(*read.value, sample());
    // Only the target may remain, so a temporary file left by the write would show up here.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"x.plist"});
    std::string error;
    // The parent folder does not exist: the write fails rather than creating it, and the error
    // must name the path.
    EXPECT_FALSE(PropertyList::writeFile(dir / "missing/x.plist", sample(), PlistFormat::Xml, &error));
    EXPECT_NE(error.find("missing/x.plist"), std::string::npos);
}

TEST(PropertyListTest, JsonConversion) {
    nlohmann::json json = sample().toJson();
    EXPECT_EQ(json["text"], "中文 & <xml>");
    EXPECT_EQ(json["negative"], -7);
    EXPECT_EQ(json["date"], 1700000000.0);
    // Data turns into base64 text: 00 ff 10 gives AP8Q. JSON has no type for dates either, so they
    // become seconds as a number.
    EXPECT_EQ(json["data"], "AP8Q");
    EXPECT_EQ(json["nested"]["key"], "value");

    auto back = PlistValue::fromJson(nlohmann::json::parse(
        R"({"s":"x","i":-3,"u":18446744073709551615,"r":1.5,"b":true,"n":null,"a":[1,null,"y"],"o":{}})"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stringAt("s"), "x");
    EXPECT_EQ(back->find("i")->asInteger(), -3);
    // 2^64 - 1 does not fit a signed 64-bit integer, so it is kept as a real instead of wrapping
    // to -1.
    EXPECT_TRUE(back->find("u")->isReal());
    EXPECT_EQ(back->find("r")->asReal(), 1.5);
    EXPECT_EQ(back->find("b")->asBoolean(), true);
    // A property list has no null. Null members of objects and arrays are dropped, so [1,null,"y"]
    // shrinks to two items, and a null at the top gives no value at all.
    EXPECT_EQ(back->find("n"), nullptr);
    EXPECT_EQ(*back->find("a"), (PlistValue::Array{1, "y"}));
    EXPECT_TRUE(back->find("o")->isDictionary());
    EXPECT_FALSE(PlistValue::fromJson(nullptr));
}

}  // namespace
}  // namespace foundation
