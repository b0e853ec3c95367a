/*
 * Runs URLs, headers and errors as plain values, with no server and no run loop. The URL tests
 * work from tables: parse or resolve a text, then compare the absolute string and, for parsing,
 * each part. Resolved URLs are also parsed again, because a result that cannot be read back would
 * break the next caller. The response test passes header fields in directly, while the header line
 * test builds them up one raw line at a time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net/Error.h"
#include "platform/net/URL.h"
#include "platform/net/URLResponse.h"

using net::URL;

namespace {

// One row of the parse table. An empty optional expects the part to be absent, which differs from
// an empty string, and rows for rejected texts need only the first two members.
struct ParseCase {
    std::string text{};
    bool valid = false;
    std::string scheme{};
    std::optional<std::string> user{};
    std::optional<std::string> host{};
    std::optional<int> port{};
    std::string path{};
    std::optional<std::string> query{};
    std::optional<std::string> fragment{};
};

TEST(URLTest, ParsesTheParts) {
    // In the third row the scheme is lowered to "http" while the host keeps its capitals, and the
    // path is decoded to "/x y" while the query stays "q=%20". A raw space is rejected here,
    // although resolve() escapes one.
    const ParseCase cases[] = {
        {"http://qxsdk.localhost:8080/api/login?a=1&b=2#top", true, "http", {}, "qxsdk.localhost", 8080,
         "/api/login", "a=1&b=2", "top"},
        {"https://example.com", true, "https", {}, "example.com", {}, "/", {}, {}},
        {"HTTP://user@Host.Example/x%20y?q=%20", true, "http", "user", "Host.Example", {}, "/x y", "q=%20", {}},
        {"weixin://app/pay/?ret=0", true, "weixin", {}, "app", {}, "/pay/", "ret=0", {}},
        {"http://[::1]:81/", true, "http", {}, "[::1]", 81, "/", {}, {}},
        {"/just/a/path", false},
        {"http://host/with space", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        // A rejected text has no parts to compare, and url must not be dereferenced when empty.
        if (!url) continue;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URLTest, ResolvesReferencesAgainstABase) {
    auto base = URL::parse("http://portal.localhost:9000/games/list/index.html?page=2#x");
    ASSERT_TRUE(base);
    // A relative path replaces the last segment, so "detail.html" lands in /games/list/, and "../"
    // also drops "list". A lone query keeps index.html and replaces page=2.
    const std::pair<std::string, std::string> cases[] = {
        {"detail.html", "http://portal.localhost:9000/games/list/detail.html"},
        {"../top.html?id=7", "http://portal.localhost:9000/games/top.html?id=7"},
        {"/login", "http://portal.localhost:9000/login"},
        {"?page=3", "http://portal.localhost:9000/games/list/index.html?page=3"},
        {"//qxsdk.localhost/x", "http://qxsdk.localhost/x"},
        {"https://other.localhost/y", "https://other.localhost/y"},
        {"a b.html", "http://portal.localhost:9000/games/list/a%20b.html"},  // escaped as a browser does
        // No path and no query: the same page, with the reference's fragment or none.
        {"#top", "http://portal.localhost:9000/games/list/index.html?page=2#top"},
        {"", "http://portal.localhost:9000/games/list/index.html?page=2"},
        {"#", "http://portal.localhost:9000/games/list/index.html?page=2#"},
        {"#a b", "http://portal.localhost:9000/games/list/index.html?page=2#a%20b"},
    };
    for (const auto& [reference, expected] : cases) {
        auto resolved = base->resolve(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
    EXPECT_FALSE(base->resolve("http://[broken"));
}

TEST(URLTest, ResolvingNeverGivesAnAddressThatDoesNotParse) {
    // libcurl puts these together with an empty host.
    auto base = URL::parse("http://portal.localhost:9000/games/list/index.html?page=2#x");
    ASSERT_TRUE(base);
    for (const char* reference : {"h:/%7f", "//%7f/x", "http:/%7f"}) {
        const auto resolved = base->resolve(reference);
        // Both outcomes pass here: no URL at all, or one whose text parses back to itself.
        if (resolved) {
            const auto again = URL::parse(resolved->absoluteString());
            ASSERT_TRUE(again) << reference << " gave " << resolved->absoluteString();
            EXPECT_EQ(again->absoluteString(), resolved->absoluteString()) << reference;
        }
    }
    // For this reference only a refusal will do, which the loop alone would not insist on.
    EXPECT_FALSE(base->resolve("//%7f/x"));
}

TEST(URLTest, ResponseReadsContentTypeAndLengthFromItsFields) {
    auto url = *URL::parse("http://127.0.0.1/");
    // The media type and charset come out in lower case and without quotes, while the stored field
    // keeps its text as sent. Lookup by name ignores case.
    net::URLResponse html(url, 200,
                          {{"content-type", "Text/HTML; Charset=\"UTF-8\""}, {"Content-Length", "42"}, {"X-A", "1"}});
    EXPECT_EQ(html.mimeType(), "text/html");
    EXPECT_EQ(html.textEncodingName(), "utf-8");
    EXPECT_EQ(html.expectedContentLength(), 42);
    EXPECT_EQ(html.headerFields().value("CONTENT-TYPE"), "Text/HTML; Charset=\"UTF-8\"");
    EXPECT_EQ(html.headerFields().value("x-a"), "1");
    EXPECT_FALSE(html.headerFields().value("X-B"));

    net::URLResponse bare(url, 204, {{"Content-Type", "application/json"}});
    EXPECT_EQ(bare.mimeType(), "application/json");
    EXPECT_FALSE(bare.textEncodingName());
    // -1 means that no length was announced, so it cannot be mistaken for an empty body of length
    // 0.
    EXPECT_EQ(bare.expectedContentLength(), -1);
}

TEST(URLTest, HeadLinesBecomeFields) {
    net::HeaderFields fields;
    // Blanks around a value are trimmed, a line without a colon is dropped and an empty value is
    // kept. "x-a:2" joins the earlier "X-A: 1" as "1, 2", under the first spelling and in the
    // first position.
    for (const char* line : {"Content-Type:  text/html \r\n", "X-A: 1\r\n", "x-a:2\n", "no colon\r\n", "Empty:\r\n"})
        fields.addLine(line);
    EXPECT_EQ(fields.all(),
              (std::vector<net::HeaderFields::Field>{{"Content-Type", "text/html"}, {"X-A", "1, 2"}, {"Empty", ""}}));
}

TEST(URLTest, ErrorWithoutDescriptionGivesTheGenericText) {
    net::Error plain("RequestErrorDoman", -1);
    EXPECT_FALSE(plain.description());
    // Without a description the text is built from the domain and the code, and description()
    // itself stays empty.
    EXPECT_EQ(plain.localizedDescription(), "The operation couldn\u2019t be completed. (RequestErrorDoman error -1.)");
    auto timedOut = net::Error::urlError(net::URLErrorTimedOut, "http://a.localhost/");
    EXPECT_EQ(timedOut.domain(), "NSURLErrorDomain");
    EXPECT_EQ(timedOut.localizedDescription(), "The request timed out.");
    EXPECT_EQ(timedOut.failingURL(), "http://a.localhost/");
}

}  // namespace
