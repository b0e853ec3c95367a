/*
 * Drives asynchronous connections on the main run loop against a local HTTP server and compares
 * the delegate events with the expected sequence. A test starts a connection with a recording
 * delegate, runs the loop until the delegate notes an end, then checks events, body and error. The
 * fixture switches the loop to a manual clock, so time-outs of many seconds are reached by
 * advancing it instead of waiting. The connection object has to be kept while the loop runs,
 * because destroying it stops its events.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "tests/net/ScopedEnvironment.h"
#include "tests/support/OversizedAnswers.h"
#include "tests/support/TestHttpServer.h"

using foundation::RunLoop;
using testsupport::TestHttpServer;

namespace {

// Records a connection's events: "response 200", "data" (once per run of body
// pieces), "finish", "fail <code>".
struct Recorder : net::URLConnectionDelegate {
    std::vector<std::string> events;
    std::optional<net::URLResponse> response;
    std::string body;
    std::optional<net::Error> error;
    // Set by success and failure alike, so a wait on it is over whichever way the connection ends.
    bool ended = false;
    std::function<void()> onResponse;  // runs inside didReceiveResponse

    void didReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
        events.push_back("response " + std::to_string(r.statusCode()));
        response = r;
        // Runs last because the hook may cancel or even destroy the connection; nothing here
        // touches the connection afterwards.
        if (onResponse) onResponse();
    }
    void didReceiveData(net::URLConnection&, const std::string& data) override {
        // How a body is split into pieces varies from run to run, so a run of pieces counts as one
        // event and the expected lists stay stable.
        if (events.empty() || events.back() != "data") events.push_back("data");
        body += data;
    }
    void didFinishLoading(net::URLConnection&) override {
        events.push_back("finish");
        ended = true;
    }
    void didFailWithError(net::URLConnection&, const net::Error& e) override {
        events.push_back("fail " + std::to_string(e.code()));
        error = e;
        ended = true;
    }
};

net::URLRequest request(const std::string& text, double timeout = 10) {
    auto url = net::URL::parse(text);
    EXPECT_TRUE(url) << text;
    // Ignoring the local cache makes repeated URLs reach the server, which the request counts in
    // these tests depend on.
    return net::URLRequest(*url, net::URLRequest::CachePolicy::IgnoreLocalCache, timeout);
}

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main loop is shared by the tests of the process, so work left over from an earlier
        // one is drained before this one begins.
        loop.useManualClock();
        loop.runUntilIdle();
    }
    void TearDown() override {
        // Pending work is drained while the clock is still manual; the real clock is then restored
        // for tests outside this fixture.
        loop.runUntilIdle();
        loop.useRealClock();
    }

    // Start a request with a fresh recorder.
    std::unique_ptr<net::URLConnection> start(net::URLRequest r, const std::shared_ptr<Recorder>& recorder) {
        return std::make_unique<net::URLConnection>(std::move(r), recorder);
    }
    // Returns false when no end arrives within the limit, so that a lost event fails the test
    // instead of hanging it.
    bool runUntilEnded(const Recorder& recorder) {
        return loop.runUntil([&] { return recorder.ended; }, 10);
    }

    RunLoop& loop = RunLoop::main();
    // A new fixture is built for each test, so request counts start at zero and handlers do not
    // carry over.
    TestHttpServer server;
};

TEST_F(URLConnectionTest, OverlappingRequestsEachGetTheirOwnAnswer) {
    // Answers come back out of order: the delay varies with the request.
    server.handle("/item", [](const TestHttpServer::Request& r) {
        // For "/item?n=7" the text after "=" gives 7, so the body is "answer 7" and 350 dots, and
        // the delay is 3 * 0.02 = 0.06.
        int n = std::stoi(r.target.substr(r.target.find('=') + 1));
        return TestHttpServer::Response{.body = "answer " + std::to_string(n) + std::string(n * 50, '.'),
                                        .delay = (n % 4) * 0.02};
    });
    constexpr int count = 100;
    std::vector<std::shared_ptr<Recorder>> recorders;
    // Holds the connections until the end of the test, since one that is destroyed reports nothing
    // more.
    std::vector<std::unique_ptr<net::URLConnection>> connections;
    for (int i = 0; i < count; ++i) {
        recorders.push_back(std::make_shared<Recorder>());
        connections.push_back(start(request(server.url("/item?n=" + std::to_string(i))), recorders.back()));
    }
    ASSERT_TRUE(loop.runUntil(
        [&] { return std::all_of(recorders.begin(), recorders.end(), [](auto& r) { return r->ended; }); }, 20));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorders[i]->events, (std::vector<std::string>{"response 200", "data", "finish"}));
        // Both the number and the length depend on i, so an answer delivered to the wrong
        // recorder, or cut short, shows up here.
        EXPECT_EQ(recorders[i]->body, "answer " + std::to_string(i) + std::string(i * 50, '.'));
        EXPECT_TRUE(connections[i]->isDone());
    }
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(count));
}

TEST_F(URLConnectionTest, PostBodyAndHeaderFieldsArriveAsSent) {
    server.handle("/post", TestHttpServer::Response{
                               .status = 201,
                               .headers = {{"Content-Type", "text/html; charset=utf-8"}, {"X-Answer", "yes"}},
                               .body = "ok"});
    // The length is given because the text contains a zero byte: without it the string would stop
    // after the 5 bytes of "H4sIA" instead of holding all 14.
    std::string body("H4sIA\0\x01\xff+/=\xe4\xb8\xad", 14);
    auto r = request(server.url("/post"));
    r.setMethod("POST");
    r.setBody(body);
    r.setHeaderField("Content-Type", "text/html");
    r.setHeaderField("X-Token", "abc 123");
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(r, recorder);
    ASSERT_TRUE(runUntilEnded(*recorder));

    ASSERT_EQ(server.requestCount(), 1u);
    auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/post");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.header("content-type"), "text/html");
    EXPECT_EQ(seen.header("X-Token"), "abc 123");
    EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // With an Expect field the client would hold the body back for an interim answer from the
    // server.
    EXPECT_FALSE(seen.header("Expect"));

    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 201", "data", "finish"}));
    // The server sent "X-Answer"; finding it in lower case shows that field names are matched
    // regardless of case.
    EXPECT_EQ(recorder->response->headerFields().value("x-answer"), "yes");
    // The MIME type leaves out the parameter: "text/html; charset=utf-8" gives "text/html".
    EXPECT_EQ(recorder->response->mimeType(), "text/html");
    EXPECT_EQ(recorder->response->url().absoluteString(), server.url("/post"));
    EXPECT_EQ(recorder->body, "ok");
}

TEST_F(URLConnectionTest, LocalhostSubdomainsReachLoopback) {
    server.handle("/", TestHttpServer::Response{.body = "portal"});
    auto recorder = std::make_shared<Recorder>();
    std::string host = "qxsdk.localhost:" + std::to_string(server.port());
    auto connection = start(request("http://" + host + "/"), recorder);
    ASSERT_TRUE(runUntilEnded(*recorder));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200", "data", "finish"}));
    EXPECT_EQ(recorder->body, "portal");
    ASSERT_EQ(server.requestCount(), 1u);
    // The Host field keeps the name and port from the URL, although the connection itself goes to
    // 127.0.0.1.
    EXPECT_EQ(server.requests()[0].header("Host"), host);
}

TEST_F(URLConnectionTest, LoopbackHostsBypassAProxyFromTheEnvironment) {
    server.handle("/", TestHttpServer::Response{.body = "direct"});
    TestHttpServer proxy;  // answers whatever reaches it through the proxy setting
    const std::string port = std::to_string(server.port());
    // The test server listens on 127.0.0.1 only: 127.0.0.2 and [::1] reached
    // directly refuse the connection, reached through the proxy they answer.
    struct Case {
        std::string url;
        std::optional<std::string> noProxy;
        // Only the first event is compared: it already tells a direct answer (200), the proxy's
        // own answer (404) and a refused direct connection (-1004) apart.
        std::string firstEvent;
        bool viaProxy;
    } cases[] = {
        {server.url("/"), std::nullopt, "response 200", false},
        {"http://qxsdk.localhost:" + port + "/", std::nullopt, "response 200", false},
        {"http://localhost:" + port + "/", std::nullopt, "response 200", false},
        {"http://[::1]:" + port + "/", std::nullopt, "fail -1004", false},
        {"http://127.0.0.2:" + port + "/", std::nullopt, "response 404", true},
        {"http://127.0.0.2:" + port + "/", "example.test,127.0.0.2", "fail -1004", false},
        {"http://127.0.0.2:" + port + "/", "*", "fail -1004", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " no_proxy=" + c.noProxy.value_or("(unset)"));
        // Created anew on each pass, so one row's settings are undone before the next row applies
        // its own.
        testsupport::ScopedEnvironment environment;
        environment.set("http_proxy", proxy.url("/"));
        // Cleared so that the row's lower-case value is the only exemption list in force.
        environment.set("NO_PROXY", std::nullopt);
        environment.set("no_proxy", c.noProxy);
        // The proxy serves all rows and its count keeps growing, so each row looks at the
        // difference.
        const std::size_t proxied = proxy.requestCount();
        auto recorder = std::make_shared<Recorder>();
        auto connection = start(request(c.url), recorder);
        ASSERT_TRUE(runUntilEnded(*recorder));
        ASSERT_FALSE(recorder->events.empty());
        EXPECT_EQ(recorder->events.front(), c.firstEvent);
        EXPECT_EQ(proxy.requestCount() - proxied, c.viaProxy ? 1u : 0u);
    }
    // The three rows that expect a 200 are the ones that reach this server; the others are refused
    // or end at the proxy.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(URLConnectionTest, TransportFailuresMapToURLErrors) {
    // A bound socket that does not listen refuses connections.
    int closedPort = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname then reads back which
    // it was. The socket is kept open during the cases so that no other program is given the port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(closedPort, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(closedPort, reinterpret_cast<sockaddr*>(&address), &length);
    // A listener that hangs up on every connection: no TLS handshake succeeds.
    int hangUp = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in hangUpAddress{};
    hangUpAddress.sin_family = AF_INET;
    hangUpAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(hangUp, reinterpret_cast<sockaddr*>(&hangUpAddress), sizeof hangUpAddress), 0);
    ASSERT_EQ(::listen(hangUp, 4), 0);
    length = sizeof hangUpAddress;
    ::getsockname(hangUp, reinterpret_cast<sockaddr*>(&hangUpAddress), &length);
    // The hang-up happens on the same loop that runs the request, during runUntilEnded. As the
    // listener does not block, accept returns -1 when no peer is left, and the loop goes on.
    int hangUpSource = loop.addFd(hangUp, foundation::FdRead, [](int fd, unsigned) {
        int peer = ::accept(fd, nullptr, nullptr);
        if (peer >= 0) ::close(peer);
    });
    server.handle("/cut", TestHttpServer::Response::closeMidBody("0123456789abcdef"));
    server.handle("/error", TestHttpServer::Response{.status = 500, .body = "broken"});
    // Redirects to itself until the redirect limit ends it. The 302 answers are followed without a
    // response event, so the failure is the only event.
    server.handle("/loop", TestHttpServer::Response{.status = 302, .headers = {{"Location", "/loop"}}});
    server.handle("/away", TestHttpServer::Response{.status = 302, .headers = {{"Location", "http://gone.invalid/"}}});

    struct Case {
        std::string url;
        // A connection passes events on as they happen: /cut reports its head and the partial body
        // before the failure, where the synchronous call returns the error alone.
        std::vector<std::string> events;
        std::string description;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", {"fail -1004"},
         "Could not connect to the server."},
        // Names under ".invalid" never resolve: they fail without a name server.
        {"http://no-such-host.invalid/", {"fail -1003"}, "A server with the specified hostname could not be found."},
        {server.url("/away"), {"fail -1003"}, "A server with the specified hostname could not be found."},
        {server.url("/cut"), {"response 200", "data", "fail -1005"}, "The network connection was lost."},
        {server.url("/error"), {"response 500", "data", "finish"}, ""},  // an HTTP error status is an answer
        {server.url("/loop"), {"fail -1007"}, "too many HTTP redirects"},
        {"https://127.0.0.1:" + std::to_string(ntohs(hangUpAddress.sin_port)) + "/", {"fail -1200"},
         "An SSL error has occurred and a secure connection to the server cannot be made."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto recorder = std::make_shared<Recorder>();
        auto connection = start(request(c.url), recorder);
        ASSERT_TRUE(runUntilEnded(*recorder));
        EXPECT_EQ(recorder->events, c.events);
        // The 500 answer finishes normally and has no error to inspect.
        if (!recorder->error) continue;
        EXPECT_EQ(recorder->error->domain(), "NSURLErrorDomain");
        EXPECT_EQ(recorder->error->localizedDescription(), c.description);
        // This is the URL first asked for, even when a redirect led elsewhere: for /away it is not
        // the address under gone.invalid.
        EXPECT_EQ(recorder->error->failingURL(), c.url);
    }
    // The loop has to stop watching the descriptor before it is closed, as its number may be
    // reused for something else.
    loop.removeFd(hangUpSource);
    ::close(hangUp);
    ::close(closedPort);
}

TEST_F(URLConnectionTest, StalledServerTimesOutOnTheAppClock) {
    server.handle("/hang", TestHttpServer::Response::stall());
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(request(server.url("/hang"), 10), recorder);
    // The clock is advanced only once the server has the request, so the time-out strikes while
    // the client waits for an answer.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }, 10));

    // Both sides of the 10-second time-out are checked: nothing at 9.9, the failure by 9.9 + 0.2 =
    // 10.1.
    loop.advance(9.9);
    EXPECT_TRUE(recorder->events.empty());
    loop.advance(0.2);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail -1001"}));
    EXPECT_EQ(recorder->error->localizedDescription(), "The request timed out.");
    EXPECT_TRUE(connection->isDone());
}

// Logs each connection's end as "name code @seconds since the start".
struct EndLog : net::URLConnectionDelegate {
    EndLog(std::string name, std::vector<std::string>& log, double start) : name(std::move(name)), log(&log), start(start) {}
    std::string name;
    // Points to the test's own vector, shared by all its loggers, which therefore has to outlive
    // them.
    std::vector<std::string>* log;
    double start;
    std::function<void()> onFail;  // runs inside didFailWithError
    void didReceiveResponse(net::URLConnection&, const net::URLResponse&) override {}
    void didReceiveData(net::URLConnection&, const std::string&) override {}
    void didFinishLoading(net::URLConnection&) override { log->push_back(name + " finish"); }
    void didFailWithError(net::URLConnection&, const net::Error& e) override {
        // The time is rounded to whole seconds, and the line is written before the hook runs, so a
        // request started by the hook is logged after it.
        log->push_back(name + " " + std::to_string(e.code()) + " @" +
                       std::to_string(std::lround(RunLoop::main().now() - start)));
        if (onFail) onFail();
    }
};

TEST_F(URLConnectionTest, StalledRequestsTimeOutEachAtItsOwnTime) {
    // Each request fails at its own time-out, whatever the order they started
    // in: also one started from inside another's failure, while an earlier
    // time-out still waits; one cancelled never fails.
    server.handle("/hang", TestHttpServer::Response::stall());
    std::vector<std::string> log;
    const double begun = loop.now();
    auto logger = [&](std::string name) { return std::make_shared<EndLog>(std::move(name), log, begun); };
    auto a = logger("a"), b = logger("b"), c = logger("c"), d = logger("d"), e = logger("e");
    std::vector<std::unique_ptr<net::URLConnection>> connections;
    // May run inside a delegate call: if the vector grows, only the owning pointers move and the
    // connections stay where they are.
    auto hang = [&](double timeout, const std::shared_ptr<EndLog>& delegate) {
        connections.push_back(std::make_unique<net::URLConnection>(request(server.url("/hang"), timeout), delegate));
    };
    hang(10, a);
    hang(4, b);
    hang(7, c);
    hang(2, d);
    // The last one added is d, whose time-out of 2 would otherwise have been the first to fire.
    connections.back()->cancel();
    // b fails at second 4 and starts e with a time-out of 5, so e is due at 4 + 5 = 9, between c
    // at 7 and a at 10.
    b->onFail = [&] { hang(5, e); };
    // Single-second steps let each failure be logged at its own second; twelve of them go past the
    // last one, a at 10.
    for (int second = 0; second < 12; ++second) loop.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"b -1001 @4", "c -1001 @7", "e -1001 @9", "a -1001 @10"}));
}

TEST_F(URLConnectionTest, StalledServerTimesOutInRealTime) {
    server.handle("/hang", TestHttpServer::Response::stall());
    // Replaces the fixture's manual clock before the request starts, so that its 1-second time-out
    // is measured in real time.
    loop.useRealClock();
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(request(server.url("/hang"), 1), recorder);
    ASSERT_TRUE(runUntilEnded(*recorder));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail -1001"}));
}

TEST_F(URLConnectionTest, CancelStopsEveryFurtherEvent) {
    server.handle("/hang", TestHttpServer::Response::stall());
    server.handle("/body", TestHttpServer::Response{.body = std::string(100000, 'x')});

    // Cancelled while waiting: the time-out never reports either.
    auto waiting = std::make_shared<Recorder>();
    auto stalled = start(request(server.url("/hang"), 5), waiting);
    // Makes sure the request is under way at the server, so that cancel stops a running transfer
    // and not one yet to be sent.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }, 10));
    stalled->cancel();
    EXPECT_TRUE(stalled->isDone());

    // Cancelled from inside its own head event, and dropped from inside it.
    auto cancelling = std::make_shared<Recorder>();
    auto cancelled = start(request(server.url("/body")), cancelling);
    // The hook can be set after the start because events arrive while the loop runs, and it refers
    // to the variable the connection was stored in.
    cancelling->onResponse = [&] { cancelled->cancel(); };
    auto dropping = std::make_shared<Recorder>();
    auto dropped = start(request(server.url("/body")), dropping);
    // Destroys the connection in the middle of its own delegate call, so the caller of the
    // delegate must not use the connection once that call returns.
    dropping->onResponse = [&] { dropped.reset(); };

    // A request started last and let run marks when the others would have ended.
    auto witness = std::make_shared<Recorder>();
    auto running = start(request(server.url("/body")), witness);
    ASSERT_TRUE(runUntilEnded(*witness));
    // One request for /hang and three for /body; with all four at the server, the silence checked
    // below is not just a late start.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 4; }, 10));
    // Goes well past the 5-second time-out of the cancelled request and the default of 10, so a
    // timer left running would fire here.
    loop.advance(60);

    EXPECT_TRUE(waiting->events.empty());
    EXPECT_EQ(cancelling->events, (std::vector<std::string>{"response 200"}));
    EXPECT_EQ(dropping->events, (std::vector<std::string>{"response 200"}));
    EXPECT_EQ(witness->events, (std::vector<std::string>{"response 200", "data", "finish"}));
    EXPECT_EQ(witness->body.size(), 100000u);
}

TEST_F(URLConnectionTest, AnswersBeyondTheLimitFailOnceInBoundedMemory) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const std::size_t limit = net::URLRequest::DefaultMaximumResponseLength;
    using testsupport::Coding;
    using testsupport::compressedWithZeros;
    const std::vector<std::pair<std::string, std::string>> gzip = {{"Content-Encoding", "gzip"}};
    struct Case {
        const char* name;
        TestHttpServer::Response response;
        // The limit applies to decoded bytes and is inclusive: of the rows set to 1000, the one
        // with 1001 bytes fails and the one with exactly 1000 finishes.
        std::size_t limit;
        std::vector<std::string> events;
    };
    // A compressed answer announces its small encoded length, which passes the early check, so its
    // response event comes before the failure. The plain 1001-byte body announces too much at once
    // and yields the failure alone.
    const Case cases[] = {
        // 256 MiB of zeros in about 255 KB of gzip: refused once 16 MiB are decoded.
        {"inflating", {.headers = gzip, .body = compressedWithZeros("", 256 * MiB)}, limit,
         {"response 200", "data", "fail -1103"}},
        {"inflating, deflate",
         {.headers = {{"Content-Encoding", "deflate"}}, .body = compressedWithZeros("", 256 * MiB, Coding::Deflate)},
         limit, {"response 200", "data", "fail -1103"}},
        // Two codings undone one after the other: a few KB on the wire.
        {"inflating twice",
         {.headers = {{"Content-Encoding", "gzip, gzip"}},
          .body = compressedWithZeros(compressedWithZeros("", 256 * MiB), 0)},
         limit, {"response 200", "data", "fail -1103"}},
        {"endless", TestHttpServer::Response::endless(std::string(64 * 1024, 'x'), 0), limit,
         {"response 200", "data", "fail -1103"}},
        // A request's own limit; an announced length beyond it fails before any body.
        {"announced beyond its own limit", {.body = std::string(1001, 'a')}, 1000, {"fail -1103"}},
        // Decoded in one piece, which crosses the limit and is not handed on.
        {"inflating beyond its own limit", {.headers = gzip, .body = compressedWithZeros("", 1001)}, 1000,
         {"response 200", "fail -1103"}},
        {"exactly its own limit", {.headers = gzip, .body = compressedWithZeros("", 1000)}, 1000,
         {"response 200", "data", "finish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's position in the table gives its path, "/0", "/1" and so on, so each row has a
        // handler of its own.
        const std::string path = "/" + std::to_string(&c - cases);
        server.handle(path, c.response);
        auto r = request(server.url(path));
        r.setMaximumResponseLength(c.limit);
        const std::size_t before = testsupport::allocatedBytes();
        auto recorder = std::make_shared<Recorder>();
        auto connection = start(r, recorder);
        ASSERT_TRUE(runUntilEnded(*recorder));
        // The recorder still holds every body byte it was given.
        const std::size_t after = testsupport::allocatedBytes();
        const std::size_t held = after > before ? after - before : 0;
        // Gives a second end event the chance to arrive before the list is compared, as the
        // failure must come once.
        loop.runUntilIdle();
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_LE(recorder->body.size(), c.limit);
        // Leaves room for the body kept by the recorder and for working buffers, but not for the
        // 256 MiB the large answers expand to.
        EXPECT_LT(held, 3 * limit) << held / MiB << " MiB";
        if (recorder->error) {
            EXPECT_EQ(recorder->error->localizedDescription(), "resource exceeds maximum size");
            EXPECT_EQ(recorder->error->failingURL(), server.url(path));
        }
    }
}

TEST_F(URLConnectionTest, TricklingAnswerEndsAtTheDeadlineOnTheAppClock) {
    // A byte every few milliseconds: each restarts the 10-second idle time-out.
    server.handle("/drip", TestHttpServer::Response::endless("x", 0.005));
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(request(server.url("/drip"), 10), recorder);
    // Half the idle time-out, so a single step cannot trigger it as long as a new byte arrives
    // before the next.
    const double step = 5;
    double elapsed = 0;
    // The margin of six steps ends the loop even if the deadline does not fire; the checks below
    // then fail.
    while (!recorder->ended && elapsed < net::URLRequest::MaximumDuration + 6 * step) {
        const std::size_t received = recorder->body.size();
        // Waits for a fresh byte before moving the clock, which restarts the idle time-out and
        // leaves the overall deadline as the only thing that can end the request.
        ASSERT_TRUE(loop.runUntil([&] { return recorder->body.size() > received || recorder->ended; }, 10));
        loop.advance(step);
        elapsed += step;
    }
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200", "data", "fail -1001"}));
    // Both time-outs report -1001, so the elapsed time tells them apart. It grows in steps of 5,
    // so the first value at or past the deadline is less than one step beyond it.
    EXPECT_GE(elapsed, net::URLRequest::MaximumDuration);
    EXPECT_LT(elapsed, net::URLRequest::MaximumDuration + step);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->localizedDescription(), "The request timed out.");
    EXPECT_TRUE(connection->isDone());
    // Another full duration passes to show that no event follows the failure.
    loop.advance(net::URLRequest::MaximumDuration);
    EXPECT_EQ(recorder->events.size(), 3u);
}

// Lowers the process's soft limit of open files for its lifetime.
class ScopedFileLimit {
public:
    explicit ScopedFileLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // Taking the smaller value means the limit is never raised. The hard limit is left as it
        // was, so the destructor can put the soft limit back without special rights.
        lowered.rlim_cur = std::min(saved_.rlim_cur, limit);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would restore the saved limit a second time, possibly while the other object still
    // needs the lowered one.
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

private:
    rlimit saved_{};
};

// The events of many connections, told apart by the connection.
struct Tally : net::URLConnectionDelegate {
    // Maps a connection to its request number, the position used in the vectors below. at() throws
    // for an unknown connection, so the entry must exist before the first event.
    std::map<const net::URLConnection*, std::size_t> index;
    std::vector<std::string> bodies;
    // Counts instead of flags, so that a connection ending twice can be told from one that ended
    // once.
    std::vector<int> finishes;
    std::vector<int> failures;
    std::vector<std::string> errors;
    // Counts end events, not connections: a double end raises it twice.
    std::size_t ended = 0;

    explicit Tally(std::size_t count) : bodies(count), finishes(count), failures(count), errors(count) {}
    void didReceiveResponse(net::URLConnection&, const net::URLResponse&) override {}
    void didReceiveData(net::URLConnection& c, const std::string& data) override { bodies[index.at(&c)] += data; }
    void didFinishLoading(net::URLConnection& c) override {
        ++finishes[index.at(&c)];
        ++ended;
    }
    void didFailWithError(net::URLConnection& c, const net::Error& e) override {
        const std::size_t i = index.at(&c);
        ++failures[i];
        errors[i] = e.localizedDescription();
        ++ended;
    }
};

TEST_F(URLConnectionTest, TenThousandOverlappingRequestsUnderALowFileLimitEachEndOnce) {
    // Far more requests than the process may open files: those beyond the
    // per-host connection limit wait their turn instead of failing.
    server.handle("/n", [](const TestHttpServer::Request& r) {
        // The answer is the request's own number, so "/n?i=42" returns "42" and a mix-up between
        // connections shows in the body.
        return TestHttpServer::Response{.body = r.target.substr(r.target.find('=') + 1)};
    });
    // Declared before the connections and so destroyed after them: the lowered limit holds for as
    // long as they exist.
    ScopedFileLimit limit(1024);
    constexpr std::size_t count = 10000;
    auto tally = std::make_shared<Tally>(count);
    std::vector<std::unique_ptr<net::URLConnection>> connections;
    connections.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto r = request(server.url("/n?i=" + std::to_string(i)));
        connections.push_back(std::make_unique<net::URLConnection>(std::move(r), tally));
        // Filled in after construction, which works because the constructor delivers no events and
        // the loop has not run since.
        tally->index[connections.back().get()] = i;
    }
    // Uses >= because a double end could carry the count past the target; the exact number is
    // checked once the loop is idle.
    ASSERT_TRUE(loop.runUntil([&] { return tally->ended >= count; }, 240)) << tally->ended << " ended";
    loop.runUntilIdle();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (tally->finishes[i] == 1 && tally->failures[i] == 0 && tally->bodies[i] == std::to_string(i)) continue;
        // Describes the first five wrong requests only, while the total still counts them all.
        if (++wrong <= 5)
            ADD_FAILURE() << "request " << i << ": " << tally->finishes[i] << " finishes, " << tally->failures[i]
                          << " failures (" << tally->errors[i] << "), body \"" << tally->bodies[i] << "\"";
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(tally->ended, count);
    // Equal counts show that waiting for a free connection did not cause any request to be sent
    // twice.
    EXPECT_EQ(server.requestCount(), count);
}

}  // namespace

