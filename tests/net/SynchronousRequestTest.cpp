/*
 * Sends blocking requests to a local HTTP server and checks the result each call returns. A
 * successful result carries the response and the whole body; a failed one carries an error, with
 * the response and any partial body left out. Further cases cover the length limit, very short
 * time-outs, the proxy bypass for loopback hosts and the reuse of one easy handle by successive
 * requests.
 */
#include <gtest/gtest.h>

#include "platform/net/SynchronousRequest.h"
#include "tests/net/ScopedEnvironment.h"
#include "tests/support/OversizedAnswers.h"
#include "tests/support/TestHttpServer.h"

using testsupport::TestHttpServer;

namespace {

// The text must parse as a URL, because the parsed value is dereferenced directly. The time-out is
// in seconds.
net::URLRequest request(const std::string& text, double timeout = 5) {
    return net::URLRequest(*net::URL::parse(text), net::URLRequest::CachePolicy::UseProtocolCachePolicy, timeout);
}

TEST(SynchronousRequestTest, ReturnsTheWholeBody) {
    TestHttpServer server;
    // The body has 6 + 70000 = 70006 bytes, more than libcurl passes to one write callback, so the
    // result has to be joined from several pieces in order.
    std::string image = "GIF89a" + std::string(70000, '\x7f');
    server.handle("/advert.gif", TestHttpServer::Response{.headers = {{"Content-Type", "image/gif"}}, .body = image});
    auto result = net::sendSynchronousRequest(request(server.url("/advert.gif")));
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode(), 200);
    EXPECT_EQ(result.response->mimeType(), "image/gif");
    EXPECT_EQ(result.data, image);
}

TEST(SynchronousRequestTest, FailuresComeBackAsURLErrors) {
    TestHttpServer server;
    // The server sends a head and part of a body before it hangs up, yet the caller sees neither:
    // only the error comes back.
    server.handle("/cut", TestHttpServer::Response::closeMidBody("0123456789"));
    auto cut = net::sendSynchronousRequest(request(server.url("/cut")));
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->code(), net::URLErrorNetworkConnectionLost);
    EXPECT_FALSE(cut.response);
    EXPECT_TRUE(cut.data.empty());

    auto unknown = net::sendSynchronousRequest(request("http://nothing-here.invalid/a.png"));
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->code(), net::URLErrorCannotFindHost);
}

TEST(SynchronousRequestTest, AnswersBeyondTheLimitFailWithoutTheirBody) {
    TestHttpServer server;
    // 256 MiB of zeros in about 255 KB of gzip, and a plain body one byte too long.
    server.handle("/bomb", TestHttpServer::Response{.headers = {{"Content-Encoding", "gzip"}},
                                                    .body = testsupport::compressedWithZeros("", std::size_t{256} << 20)});
    server.handle("/long", TestHttpServer::Response{.body = std::string(1001, 'a')});
    const struct {
        std::string path;
        std::size_t limit;
    } cases[] = {{"/bomb", net::URLRequest::DefaultMaximumResponseLength}, {"/long", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = request(server.url(c.path));
        r.setMaximumResponseLength(c.limit);
        // Read after the server's bodies have been built, so that their memory is not counted
        // against the request.
        const std::size_t before = testsupport::allocatedBytes();
        auto result = net::sendSynchronousRequest(r);
        const std::size_t after = testsupport::allocatedBytes();
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), net::URLErrorDataLengthExceedsMaximum);
        EXPECT_EQ(result.error->localizedDescription(), "resource exceeds maximum size");
        EXPECT_FALSE(result.response);
        EXPECT_TRUE(result.data.empty());
        // The sizes are unsigned, so a fall in memory counts as 0 instead of wrapping round to a
        // huge number.
        EXPECT_LT(after > before ? after - before : 0, 3 * net::URLRequest::DefaultMaximumResponseLength);
    }
}

TEST(SynchronousRequestTest, ATimeOutUnderAMillisecondStillTimesOut) {
    TestHttpServer server;
    server.handle("/late", TestHttpServer::Response{.body = "late", .delay = 5});
    // 0.0001 s is a tenth of a millisecond. Cut down to 0 it would mean no time-out to libcurl,
    // and the delayed answer would arrive as a success.
    auto result = net::sendSynchronousRequest(request(server.url("/late"), 0.0001));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), net::URLErrorTimedOut);
}

TEST(SynchronousRequestTest, LoopbackHostsBypassAProxyFromTheEnvironment) {
    TestHttpServer server;
    server.handle("/a.png", TestHttpServer::Response{.body = "direct"});
    TestHttpServer proxy;
    testsupport::ScopedEnvironment environment;
    environment.set("http_proxy", proxy.url("/"));
    // Both spellings are cleared, since a value inherited from the machine could exempt these
    // hosts and hide a missing bypass.
    environment.set("no_proxy", std::nullopt);
    environment.set("NO_PROXY", std::nullopt);
    const std::string port = std::to_string(server.port());
    for (const std::string& url : {server.url("/a.png"), "http://qxsdk.localhost:" + port + "/a.png"}) {
        auto result = net::sendSynchronousRequest(request(url));
        EXPECT_FALSE(result.error) << url;
        EXPECT_EQ(result.data, "direct") << url;
    }
    EXPECT_EQ(proxy.requestCount(), 0u);
}

// Requests one after another take the same pooled easy handle: nothing of one
// request (method, body, header fields, limit, the URL a redirect led to) may
// reach the next.
TEST(SynchronousRequestTest, ARequestTakesNothingFromTheOneBeforeOnItsHandle) {
    TestHttpServer server;
    server.handle("/moved", TestHttpServer::Response{.status = 302, .headers = {{"Location", "/to"}}});
    server.handle("/long", TestHttpServer::Response{.body = std::string(20, 'a')});
    // The order of the rows matters, as each can leave something behind for the next. The limit of
    // 10 makes the 20-byte /long fail; two rows later the same path must succeed under the default
    // limit.
    struct Case {
        std::string method, path, body;
        std::vector<std::string> seen;  // method, path and body of each request the server read
        int errorCode = 0;
        std::size_t limit = net::URLRequest::DefaultMaximumResponseLength;
    } cases[] = {
        {"POST", "/a", "one", {"POST /a one"}},
        {"GET", "/moved", "", {"GET /moved ", "GET /to "}},
        {"GET", "/moved", "", {"GET /moved ", "GET /to "}},
        {"HEAD", "/b", "", {"HEAD /b "}},
        {"PUT", "/c", "two", {"PUT /c two"}},
        {"GET", "/long", "", {"GET /long "}, net::URLErrorDataLengthExceedsMaximum, 10},
        {"POST", "/d", "", {"POST /d "}},
        {"GET", "/long", "", {"GET /long "}},
        {"DELETE", "/e", "", {"DELETE /e "}},
        {"GET", "/f", "", {"GET /f "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        // Keeps requests() to this row alone; a followed redirect still counts as two, /moved and
        // then /to.
        server.clearRequests();
        auto r = request(server.url(c.path));
        r.setMethod(c.method);
        r.setBody(c.body);
        r.setMaximumResponseLength(c.limit);
        // Sent with POST only, so the field turning up on a later request shows that it was left
        // on the handle.
        if (c.method == "POST") r.setHeaderField("X-Posted", c.path);
        auto result = net::sendSynchronousRequest(r);
        EXPECT_EQ(result.error ? result.error->code() : 0, c.errorCode);
        std::vector<std::string> seen;
        for (const auto& read : server.requests()) {
            seen.push_back(read.method + " " + read.path + " " + read.body);
            EXPECT_EQ(read.header("X-Posted"), c.method == "POST" ? std::optional(c.path) : std::nullopt);
            // A POST or DELETE with an empty body still announces its length, while GET and HEAD
            // carry no such field.
            EXPECT_EQ(read.header("Content-Length").has_value(), c.method != "GET" && c.method != "HEAD");
        }
        EXPECT_EQ(seen, c.seen);
    }
}

}  // namespace
