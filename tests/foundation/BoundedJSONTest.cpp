/*
 * Checks that parseBoundedJSON reads nesting up to MaximumJSONNesting and reports a refused text
 * as a discarded value. One table pairs texts with the expected outcome, and nested() builds the
 * deep ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/BoundedJSON.h"

namespace {

// Wraps a single 1 in depth levels: depth 2 with square brackets gives [[1]].
std::string nested(int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(BoundedJSON, ReadsUpToTheNestingBoundAndRefusesTheRest) {
    const int bound = foundation::MaximumJSONNesting;
    const struct {
        std::string text;
        bool read;
    } cases[] = {
        {R"({"resultStatus":"9000","memo":"","n":[1,2.5,null,true]})", true},
        {nested(bound, "[", "]"), true},
        {nested(bound + 1, "[", "]"), false},
        {nested(bound, R"({"a":)", "}"), true},
        {nested(bound + 1, R"({"a":)", "}"), false},
        {nested(100000, R"({"a":)", "}"), false},
        {nested(100000, "[", "]"), false},
        {"", false},
        {"{\"a\":1} trailing", false},
        {"{\"a\":\"\xff\"}", false},
        {"[1,", false},
    };
    for (const auto& c : cases) {
        const nlohmann::json value = foundation::parseBoundedJSON(c.text);
        // The message is cut because the longest case has 600001 characters.
        EXPECT_EQ(!value.is_discarded(), c.read) << c.text.substr(0, 60);
    }
    // The loop only tells read from refused; this compares the content.
    EXPECT_EQ(foundation::parseBoundedJSON(R"({"a":[1,"x"]})"), nlohmann::json::parse(R"({"a":[1,"x"]})"));
}

}  // namespace
