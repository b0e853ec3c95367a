// The SDK transport: the request on the wire, one callback per request on the
// main loop, overlapping requests, every fault of the devserver's control path,
// the host-word rewrite and the debug lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Error.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/NSMutableDictionary+HTTP.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/NetWoring/QXSettings.h"
#include "tests/networing/DevServerFixture.h"
#include "tests/networing/WireHelpers.h"
#include "tests/support/DevServer.h"
#include "tests/support/ResidentGrowth.h"
#include "tests/support/TestHttpServer.h"

using foundation::RunLoop;
using nlohmann::json;
using testsupport::DevServer;
using testsupport::TestHttpServer;

namespace {

// What reached the callbacks of one request.
struct Outcome {
    // Counters rather than flags, so that a callback arriving twice shows up in calls().
    int successes = 0;
    int failures = 0;
    std::optional<json> answer;
    std::optional<net::Error> error;
    int calls() const { return successes + failures; }
};

// Posts through the shared transport, recording into `outcome`.
void post(const std::string& url, const json& parameters, Outcome& outcome,
          const std::set<std::string>& passwordFields = {}) {
    // Both callbacks hold a reference to `outcome`, so it must outlive the request. A test
    // therefore has to wait for the callback before its local Outcome goes out of scope.
    NetWorkManager::sharedInstance()->POST(
        url, parameters,
        [&outcome](const std::optional<json>& answer) {
            ++outcome.successes;
            outcome.answer = answer;
        },
        [&outcome](const net::Error& error) {
            ++outcome.failures;
            outcome.error = error;
        },
        passwordFields);
}

// Runs the main loop until the outcome has its callback; then the request's
// record is gone, so no second callback can follow.
void waitFor(const Outcome& outcome) {
    // The condition is "more than zero" so that a double callback ends the wait and fails the
    // count below. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.calls() > 0; }, 20)) << "no callback";
    EXPECT_EQ(outcome.calls(), 1);
    // The count covers the whole shared manager, not just this request. Call waitFor only where
    // every other posted request will have finished by then too.
    EXPECT_EQ(NetWorkManager::sharedInstance()->requestsInFlight(), 0u);
}

// Builds a body the transport can decode. value() throws if the encoding fails, so a test cannot
// go on with an empty body by mistake.
std::string body(const json& answer) { return foundation::toString(DecodeGzipBase64::codingJSON(answer).value()); }

using TransportTest = DevServerTest;

}  // namespace

TEST_F(TransportTest, PostsTheEncodedParametersAndHandsOverTheDecodedAnswer) {
    DevServer::shared().setState({{"accounts", {{{"name", "player01"}, {"password", "pw123456"}}}}});
    Outcome outcome;
    post(sdkURL("sdk/login.php"), {{"a", "player01"}, {"b", "pw123456"}}, outcome);
    EXPECT_EQ(outcome.calls(), 0);  // never inline
    waitFor(outcome);
    ASSERT_TRUE(outcome.answer);
    EXPECT_EQ((*outcome.answer)["a"], "1");
    EXPECT_EQ((*outcome.answer)["b"], "player01");

    const json requests = DevServer::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "sdk/login.php");
    // The devserver records the password masked, so the expected value comes from its own masking
    // function and does not depend on the form of the mask.
    EXPECT_EQ(requests[0]["fields"], json({{"a", "player01"}, {"b", DevServer::masked("pw123456")}}));
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "text/html");
}

TEST_F(TransportTest, AnyHttpStatusIsAnAnswer) {
    // The body is well formed although the status is 500, which separates the effect of the status
    // from that of the body.
    DevServer::shared().forceAnswer("sdk/update.php", {{"a", "2"}, {"d", "1.0.0"}}, 1, 500);
    Outcome outcome;
    post(sdkURL("sdk/update.php"), json::object(), outcome);
    waitFor(outcome);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.answer, json({{"a", "2"}, {"d", "1.0.0"}}));
}

// Every fault of the control path ends in exactly one callback.
TEST_F(TransportTest, EveryFaultEndsInExactlyOneCallback) {
    struct Case {
        const char* fault;
        bool fails;  // else: the success callback with nothing
    };
    // The first two faults leave no complete response and end in the failure callback. The other
    // three deliver a response whose body gives no object, so success is called with nothing. A
    // 500 with a decodable body does give an answer, as the test above shows: the body decides,
    // not the status.
    const Case cases[] = {
        {"refuse", true},       {"close_mid_body", true}, {"http500", false},
        {"bad_gzip", false},    {"not_codec", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        DevServer::shared().setFault(c.fault);
        Outcome outcome;
        post(sdkURL("sdk/getPayWay.php"), {{"a", "1001"}, {"b", "41"}}, outcome);
        waitFor(outcome);
        EXPECT_EQ(outcome.failures, c.fails ? 1 : 0);
        EXPECT_EQ(outcome.successes, c.fails ? 0 : 1);
        EXPECT_FALSE(outcome.answer);
    }
}

TEST_F(TransportTest, StalledAnswerTimesOutAfterTenSecondsOfTheAppClock) {
    auto& loop = RunLoop::main();
    // The manual clock must be in place before the request is posted, so that its timeout is
    // counted on that clock.
    loop.useManualClock();
    DevServer::shared().setFault("stall");
    Outcome outcome;
    post(sdkURL("sdk/getPayWay.php"), json::object(), outcome);
    // Time is moved only once the server holds the request, so what runs out is the wait for the
    // answer and not the connecting.
    ASSERT_TRUE(loop.runUntil([] { return DevServer::shared().requests().size() == 1; }, 10));
    // 9.5 seconds is still inside the limit; the further 0.6 makes 10.1 and passes it.
    loop.advance(9.5);
    EXPECT_EQ(outcome.calls(), 0);
    loop.advance(0.6);
    waitFor(outcome);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error->domain(), net::URLErrorDomain);
    EXPECT_EQ(outcome.error->code(), net::URLErrorTimedOut);
}

TEST_F(TransportTest, UnreachableServerAndBadURLFailOnce) {
    Outcome refused;
    post("http://127.0.0.1:1/sdk/login.php", json::object(), refused);
    Outcome badURL;
    post("not a url", json::object(), badURL);
    EXPECT_EQ(badURL.calls(), 0);  // later, on the main loop
    // This also asserts that nothing is in flight, so the callback for the bad URL must have come
    // by the time the refused one does.
    waitFor(refused);
    waitFor(badURL);
    EXPECT_EQ(refused.failures, 1);
    EXPECT_EQ(badURL.failures, 1);
    EXPECT_EQ(badURL.error->code(), net::URLErrorBadURL);
}

TEST_F(TransportTest, ParametersThatCannotBeWrittenAreSentAsAnEmptyBody) {
    Outcome outcome;
    // The bytes 0xff 0xfe are not UTF-8, so the JSON library cannot write the value. The request
    // still goes out, with zero bytes of body.
    post(sdkURL("sdk/getPayWay.php"), {{"a", std::string("\xff\xfe")}}, outcome);
    waitFor(outcome);
    const json requests = DevServer::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["bodySize"], 0);
}

TEST_F(TransportTest, HostWordIsReplacedByTheBundleIdentifierWords) {
    NetWorkManager& manager = *NetWorkManager::sharedInstance();
    // The words of the identifier are joined without their dots, as com.qxlum.portal becomes
    // comqxlumportal. The process number is added at run time, so the expected text is built here.
    const std::string id = "comqxlumportal" + std::to_string(::getpid());
    // The word is replaced wherever it occurs, in the path as well as in the host.
    EXPECT_EQ(manager.relaceurlString("http://qxsdk.localhost:1/sdk/qxsdk"),
              "http://" + id + ".localhost:1/sdk/" + id);
    // The match depends on letter case: QXSDK in capitals stays as it is.
    EXPECT_EQ(manager.relaceurlString("http://other.localhost/QXSDK/"), "http://other.localhost/QXSDK/");
}

namespace {

class ThreeWordBundleTest : public DevServerTest {
protected:
    // Only the identifier changes; the other options stay those of DevServerTest. Without a
    // process number the rewritten host is a fixed name.
    testsupport::TestBundle::Options bundleOptions() override {
        auto options = DevServerTest::bundleOptions();
        options.bundleIdentifier = "com.qxlum.portal";
        return options;
    }
};

}  // namespace

TEST_F(ThreeWordBundleTest, RequestGoesToTheRewrittenLocalhostHost) {
    // The configured address still has the original word, so the host seen by the server below
    // must have been rewritten while posting.
    ASSERT_EQ(QXSettings::SDKServerBaseURL().rfind("http://qxsdk.localhost:", 0), 0u);
    Outcome outcome;
    post(sdkURL("sdk/getPayWay.php"), {{"a", "1001"}}, outcome);
    waitFor(outcome);
    const json requests = DevServer::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["host"], "comqxlumportal.localhost:" + std::to_string(DevServer::shared().port()));
}

TEST_F(TransportTest, OverlappingRequestsKeepTheirOwnCallbacks) {
    TestHttpServer server;
    // The delay makes the request posted first the one answered last. A transport that matched
    // answers to callbacks by order of posting would swap the two.
    server.handle("/first", {.body = body({{"which", "first"}}), .delay = 0.5});
    server.handle("/second", {.body = body({{"which", "second"}})});
    Outcome first, second;
    post(server.url("/first"), json::object(), first);
    post(server.url("/second"), json::object(), second);
    // waitFor cannot be used here: it demands that no request is in flight, and the first one
    // still is.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return second.calls() > 0; }, 10));
    EXPECT_EQ(first.calls(), 0);  // the second answer came first
    waitFor(first);
    EXPECT_EQ(first.answer, json({{"which", "first"}}));
    EXPECT_EQ(second.answer, json({{"which", "second"}}));
    // Counted again after the first answer, which must not have reached the second request's
    // callbacks.
    EXPECT_EQ(second.calls(), 1);
}

TEST_F(TransportTest, BodyInManyPiecesIsDecodedOnceAndEmptyBodyGivesNothing) {
    TestHttpServer server;
    // Bytes after the gzip member are ignored; they make the body arrive in
    // many pieces.
    server.handle("/big", {.body = body({{"a", "1"}}) + std::string(4 << 20, '\0')});
    server.handle("/empty", {.body = ""});
    Outcome big, empty;
    foundation::LogCapture capture;
    post(server.url("/big"), json::object(), big);
    post(server.url("/empty"), json::object(), empty);
    waitFor(big);
    waitFor(empty);
    EXPECT_EQ(big.answer, json({{"a", "1"}}));
    // An empty body is still a complete response, so it counts as a success without an object and
    // not as a failure.
    EXPECT_EQ(empty.successes, 1);
    EXPECT_FALSE(empty.answer);
}

TEST_F(TransportTest, DecompressionBombEndsOnceInLittleMemory) {
    // About 1.1 MB on the wire, 256 MiB of a valid answer's wire text inflated.
    TestHttpServer server;
    // The first text stops inside the string "g", the filling lengthens that string and the second
    // text closes it. The whole is valid JSON, so only its size stands in the way of decoding.
    server.handle("/bomb", {.body = foundation::toString(
                                wire::inflatingBody(R"({"a":"1","g":")", "\"}", std::size_t{256} << 20))});
    Outcome outcome;
    // Measuring starts after the body is built, so the test's own work on it stays out of the
    // peak.
    testsupport::ResidentGrowth growth;
    post(server.url("/bomb"), json::object(), outcome);
    waitFor(outcome);
    // An answer that cannot be decoded reaches the caller as no object.
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_FALSE(outcome.answer);
    // 64 MiB is a quarter of the inflated 256 MiB, so holding the whole inflated text at once
    // would break this limit.
    EXPECT_LT(growth.peakBytes(), std::size_t{64} << 20);
}

TEST_F(TransportTest, DebugLinesMaskThePasswordAndFollowTheRequest) {
    DevServer::shared().setState({{"accounts", {{{"name", "player01"}, {"password", "pw-hidden-1"}}}}});
    foundation::LogCapture capture;
    Outcome outcome;
    // The last argument names the fields to mask, here "b"; the other fields are logged as they
    // are.
    post(sdkURL("sdk/login.php"), {{"a", "player01"}, {"b", "pw-hidden-1"}, {"c", "3"}}, outcome, {"b"});
    waitFor(outcome);
    ASSERT_EQ((*outcome.answer)["a"], "1");  // the answer carries the password too
    const auto lines = capture.allLines();
    // Every captured line is searched, not just the debug lines, because the password could leak
    // at another level or from another source.
    for (const auto& line : lines) EXPECT_EQ(line.find("pw-hidden-1"), std::string::npos) << line;

    std::vector<std::string> messages;
    for (const auto& line : capture.debugLines()) {
        EXPECT_EQ(line.rfind("NetWorkManager.cpp:", 0), 0u) << line;
        // Everything up to the first tab is the prefix that opens with the source file name.
        // Cutting it off leaves the bare message to compare.
        messages.push_back(line.substr(line.find('\t') + 1));
    }
    // An ASSERT, because the checks below index the vector directly.
    ASSERT_EQ(messages.size(), 5u);
    // The mask is written in quotes while plain letters and digits are not, as in a property
    // list's text form.
    EXPECT_EQ(messages[0], "请求参数 : {\n    a = player01;\n    b = \"******\";\n    c = 3;\n}");
    EXPECT_EQ(messages[1], "*********************请求开始*********************");
    EXPECT_EQ(messages[2], "请求信息: {\n    \"Content-Type\" = text/html;\n}");
    // Only the beginning is compared, since the rest of the line holds the server's address and
    // port.
    EXPECT_EQ(messages[3].rfind("响应信息: { URL: http://", 0), 0u);
    EXPECT_NE(messages[3].find("Status Code: 200"), std::string::npos);
    EXPECT_EQ(messages[4], "______登录成功");

    // Drops the five lines of the first request, so the count below belongs to the failed one
    // alone.
    capture.clear();
    Outcome failed;
    post("http://127.0.0.1:1/sdk/login.php", json::object(), failed);
    waitFor(failed);
    const auto failure = capture.debugLines();
    ASSERT_EQ(failure.size(), 3u);
    // These lines still carry their file prefix, so the text is searched for and not compared
    // whole. The error code is left open.
    EXPECT_NE(failure[1].find("\t***********************请求失败**************"), std::string::npos);
    EXPECT_NE(failure[2].find("\t失败信息: Error Domain=NSURLErrorDomain Code="), std::string::npos);
}

TEST(RequestParameters, AbsentValuesPerSetter) {
    json parameters = {{"k", "kept"}};
    setObjectForField(parameters, std::nullopt, "a");
    setObjectForField(parameters, std::string("v"), "b");
    setObjectForFKField(parameters, std::nullopt, "c");
    setObjectForTMField(parameters, std::nullopt, "d");
    // "k" already has a value and "e" does not. An absent value leaves both as they were: "kept"
    // survives and "e" is not created.
    setObjectForOPField(parameters, std::nullopt, "k");
    setObjectForOPField(parameters, std::nullopt, "e");
    setObjectForOPField(parameters, std::string("w"), "f");
    // Comparing the whole object also proves that no key "e" exists. The other three setters do
    // write something for an absent value: an empty string, null and the number 0.
    EXPECT_EQ(parameters, json({{"a", ""}, {"b", "v"}, {"c", nullptr}, {"d", 0}, {"k", "kept"}, {"f", "w"}}));
}
