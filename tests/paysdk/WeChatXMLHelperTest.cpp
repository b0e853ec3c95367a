// The flat XML reader: element names to texts, and what it does with
// documents that are not what the merchant API sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/PaySDK/XMLHelper.h"

namespace {

using Dictionary = XMLHelper::Dictionary;

// A new reader for each document, so no entry can carry over between cases. Reuse of one reader is
// tested separately at the end.
Dictionary parse(const std::string& document) {
    XMLHelper reader;
    reader.startParse(document);
    return reader.getDict();
}

}  // namespace

// The result is flat: a nested element is stored under its own name without its parent's, and a
// repeated name keeps the last text. Elements that only hold other elements leave no entry when
// blanks or line breaks surround their children.
TEST(XMLHelper, ReadsElementTexts) {
    struct Case {
        const char* name;
        std::string document;
        Dictionary expected;
    };
    // Small differences in white space decide some results. "<xml><a>" gives an empty "xml" entry,
    // while a blank or line break between the two tags gives none. In an element without children
    // a single blank is kept as its text, but a lone line break leaves no entry.
    const Case cases[] = {
        {"line-broken root is dropped", "<xml>\n<return_code>SUCCESS</return_code>\n</xml>", {{"return_code", "SUCCESS"}}},
        {"CDATA sections", "<xml>\n<return_msg><![CDATA[OK]]></return_msg>\n<a><![CDATA[<b>&]]></a>\n</xml>",
         {{"return_msg", "OK"}, {"a", "<b>&"}}},
        {"text in several runs is read whole",
         "<xml>\n<a>x&amp;y</a>\n<b>201 <![CDATA[商户订单号重复]]></b>\n<c>201 商户订单号重复</c>\n</xml>",
         {{"a", "x&y"}, {"b", "201 商户订单号重复"}, {"c", "201 商户订单号重复"}}},
        {"compact root holds no text", "<xml><a>1</a><b>2</b></xml>", {{"xml", ""}, {"a", "1"}, {"b", "2"}}},
        {"empty element", "<xml>\n<a>1</a>\n<b></b>\n</xml>", {{"a", "1"}, {"b", ""}}},
        {"later element replaces", "<xml>\n<a>1</a>\n<a>2</a>\n</xml>", {{"a", "2"}}},
        {"element named root is skipped", "<root>\n<a>1</a><root>x</root>\n</root>", {{"a", "1"}}},
        {"prefixed names", "<xml xmlns:w=\"urn:w\">\n<w:a>1</w:a>\n</xml>", {{"w:a", "1"}}},
        // White space between elements is not a value, however the answer is indented.
        {"indented", "<xml>\n  <a>1</a>\n  <b>\n    <c>2</c>\n  </b>\n</xml>\n", {{"a", "1"}, {"c", "2"}}},
        {"CR LF and tabs", "<xml>\r\n\t<a>1</a>\r\n</xml>", {{"a", "1"}}},
        {"blanks on one line", "<xml> <a>1</a> </xml>", {{"a", "1"}}},
        {"blank text of an element without elements", "<xml>\n<a> </a>\n<b>\n</b>\n</xml>", {{"a", " "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.document), c.expected);
    }
}

// An element is stored when its end tag is reached, and parsing stops at the first error. In the
// cut document the text "2" was read but "b" never closed, so only "a" remains; after the
// mismatched tag, "d" is never reached.
TEST(XMLHelper, BadDocumentsKeepWhatWasReadBeforeTheError) {
    struct Case {
        const char* name;
        std::string document;
        Dictionary expected;
    };
    // The heading in the HTML case is complete before the unclosed <hr> breaks the nesting, so it
    // is kept. The binary case passes its length of 7 because the third byte is zero, and a string
    // built without the length would end there.
    const Case cases[] = {
        {"empty", "", {}},
        {"plain text", "502 Bad Gateway", {}},
        {"HTML", "<html><body><h1>502 Bad Gateway</h1><hr></body></html>", {{"h1", "502 Bad Gateway"}}},
        {"JSON", "{\"return_code\":\"SUCCESS\"}", {}},
        {"cut short", "<xml>\n<a>1</a>\n<b>2", {{"a", "1"}}},
        {"mismatched tags", "<xml>\n<a>1</a>\n<b>2</c>\n<d>3</d>\n</xml>", {{"a", "1"}}},
        {"binary", std::string("\xff\xfe\x00<\x01\x80\xc3", 7), {}},
        {"undeclared entity", "<xml>\n<a>1</a>\n<b>&nope;</b>\n</xml>", {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.document), c.expected);
    }
}

TEST(XMLHelper, EntitiesAreNeitherLoadedNorExpanded) {
    // The file really exists with known contents, so their absence from the result means it was
    // not loaded, not that it could not be found.
    const auto secretPath = std::filesystem::temp_directory_path() / "qx-xmlhelper-entity.txt";
    { std::ofstream(secretPath) << "LOCALFILECONTENTS"; }
    // In order: an entity naming a local file, an entity with inline text, an external document
    // type, and nested entities. The last grows tenfold per level: a is 10 characters, b 100, c
    // 1,000 and d 10,000, so the eight references would expand to 80,000.
    const std::string documents[] = {
        "<!DOCTYPE xml [<!ENTITY e SYSTEM \"file://" + secretPath.string() + "\">]>\n<xml>\n<a>&e;</a>\n</xml>",
        "<!DOCTYPE xml [<!ENTITY e \"LOCALFILECONTENTS\">]>\n<xml>\n<a>&e;</a>\n</xml>",
        "<!DOCTYPE xml SYSTEM \"file://" + secretPath.string() + "\">\n<xml>\n<a>1</a>\n</xml>",
        "<!DOCTYPE xml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "\n<xml>\n<a>&d;&d;&d;&d;&d;&d;&d;&d;</a>\n</xml>",
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document);
        // Passes whether the element is missing or holds some other text; only the expanded
        // contents are ruled out.
        for (const auto& [name, text] : parse(document)) {
            EXPECT_EQ(text.find("LOCALFILECONTENTS"), std::string::npos) << name;
            EXPECT_EQ(text.find("aaaaaaaaaa"), std::string::npos) << name;
        }
    }
    std::filesystem::remove(secretPath);
}

// Starting a parse discards the earlier entries even when the new document is not XML. A caller
// therefore never sees the previous answer's values after a failed parse.
TEST(XMLHelper, EachParseReplacesTheLast) {
    XMLHelper reader;
    EXPECT_TRUE(reader.getDict().empty());
    reader.startParse("<xml>\n<a>1</a>\n<b>2</b>\n</xml>");
    reader.startParse("<xml>\n<c>3</c>\n</xml>");
    EXPECT_EQ(reader.getDict(), (Dictionary{{"c", "3"}}));
    reader.startParse("not xml");
    EXPECT_TRUE(reader.getDict().empty());
}
