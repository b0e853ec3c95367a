#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include "tests/foundation/TempDir.h"

namespace foundation {
namespace {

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
    root["data"] = Bytes{0x00, 0xff, 0x10};
    root["list"] = PlistValue::Array{1, "two", PlistValue::Array{}};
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

TEST(PropertyListTest, DamagedInputGivesAnError) {
    const std::string xml = PropertyList::serialize(sample(), PlistFormat::Xml);
    const std::string bin = PropertyList::serialize(sample(), PlistFormat::Binary);
    const std::string damaged[] = {
        "",
        "not a property list",
        xml.substr(0, xml.size() / 2),
        bin.substr(0, bin.size() / 2),
        bin.substr(0, 8),
        "bplist00" + std::string(40, '\xff'),
        "<plist><dict><key>a</key><integer>1",
    };
    for (const auto& bytes : damaged) {
        auto read = PropertyList::parse(bytes);
        EXPECT_FALSE(read) << ::testing::PrintToString(bytes);
        EXPECT_FALSE(read.error.empty());
    }
}

TEST(PropertyListTest, FileWriteAndRead) {
    testing::TempDir dir;
    const std::string path = dir / "x.plist";
    EXPECT_FALSE(PropertyList::readFile(path));
    ASSERT_TRUE(PropertyList::writeFile(path, sample()));
    auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(*read.value, sample());
    EXPECT_EQ(dir.files(), std::vector<std::string>{"x.plist"});
    std::string error;
    EXPECT_FALSE(PropertyList::writeFile(dir / "missing/x.plist", sample(), PlistFormat::Xml, &error));
    EXPECT_NE(error.find("missing/x.plist"), std::string::npos);
}

TEST(PropertyListTest, JsonConversion) {
    nlohmann::json json = sample().toJson();
    EXPECT_EQ(json["text"], "中文 & <xml>");
    EXPECT_EQ(json["negative"], -7);
    EXPECT_EQ(json["date"], 1700000000.0);
    EXPECT_EQ(json["data"], "AP8Q");
    EXPECT_EQ(json["nested"]["key"], "value");

    auto back = PlistValue::fromJson(nlohmann::json::parse(
        R"({"s":"x","i":-3,"u":18446744073709551615,"r":1.5,"b":true,"n":null,"a":[1,null,"y"],"o":{}})"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stringAt("s"), "x");
    EXPECT_EQ(back->find("i")->asInteger(), -3);
    EXPECT_TRUE(back->find("u")->isReal());
    EXPECT_EQ(back->find("r")->asReal(), 1.5);
    EXPECT_EQ(back->find("b")->asBoolean(), true);
    EXPECT_EQ(back->find("n"), nullptr);
    EXPECT_EQ(*back->find("a"), (PlistValue::Array{1, "y"}));
    EXPECT_TRUE(back->find("o")->isDictionary());
    EXPECT_FALSE(PlistValue::fromJson(nullptr));
}

}  // namespace
}  // namespace foundation
