/*
 * Sends requests through the HTTP layer to a local test server and checks the bytes that go out,
 * the callbacks that come back and the lines that are logged. A test registers an answer, sends a
 * request with the callbacks of an Outcome, runs the main loop until one of them has been called,
 * and then reads what the server recorded. The loop has to be run, because answers reach the
 * callbacks through it. The fixture gives each test its own server and HTTPState but shares the
 * main loop, which it puts on the manual clock. The tests at the end need no server: they cover
 * the error texts and factories, the joining of addresses and the reachability reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/MFReachability.h"
#include "host/NSError+HTTP.h"
#include "host/NSObject+HTTP.h"
#include "host/NSString+HTTP.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "sdk/NetWoring/NetWorkManager/NSMutableDictionary+HTTP.h"
#include "tests/support/OversizedAnswers.h"
#include "tests/support/TestHttpServer.h"

using foundation::RunLoop;
using testsupport::TestHttpServer;

namespace {

// What the callbacks of one request saw.
struct Outcome {
    // Counters rather than flags, so that a callback called twice shows up as 2.
    int successes = 0;
    int failures = 0;
    nlohmann::json answer;
    std::optional<net::Error> error;
    bool hadOperation = false;

    // The callback holds a pointer to this Outcome, so the Outcome must stay where it is until the
    // request has reported.
    HTTPSuccess success() {
        return [this](const HTTPOperation& op, const nlohmann::json& a) {
            ++successes;
            answer = a;
            hadOperation = op != nullptr;
        };
    }
    HTTPFailure failure() {
        return [this](const HTTPOperation& op, const net::Error& e) {
            ++failures;
            error = e;
            hadOperation = op != nullptr;
        };
    }
    // True from the first report on. A test that must rule out a second one runs the loop until
    // idle before it reads the counters.
    bool ended() const { return successes + failures > 0; }
};

TestHttpServer::Response json(std::string body, std::string type = "application/json", int status = 200) {
    return TestHttpServer::Response{.status = status, .headers = {{"Content-Type", type}}, .body = std::move(body)};
}

// Objects nested `depth` deep, each holding a null-valued key beside the next.
std::string nested(int depth) {
    // nested(2) gives {"n":null,"k":{"n":null,"k":1}}: the innermost value is the number 1, and
    // the closing braces match the opened ones.
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"n":null,"k":)";
    text += "1";
    for (int i = 0; i < depth; ++i) text += "}";
    return text;
}

class HTTPLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // On the manual clock a time-out passes only when a test advances the clock. Running the
        // loop until idle first clears work an earlier test may have left on the shared loop.
        loop.useManualClock();
        loop.runUntilIdle();
    }
    void TearDown() override {
        // Whatever is still queued runs while the server and the state exist; they are destroyed
        // only after TearDown.
        loop.runUntilIdle();
        loop.useRealClock();
    }
    bool runUntilEnded(const Outcome& outcome) {
        // The limit keeps a request that never reports from hanging the test: the result is then
        // false and the caller's ASSERT_TRUE fails.
        return loop.runUntil([&] { return outcome.ended(); }, 10);
    }

    RunLoop& loop = RunLoop::main();
    // Declared before the state, so destroyed after it: the state lets go of its operations while
    // the server is still there.
    TestHttpServer server;
    HTTPState state;
};

TEST_F(HTTPLayerTest, AdvertRequestGoesOutAsFormPostWithTheEncoderSettings) {
    // The route is registered without the query that the request's address carries. The JSON comes
    // labelled as text/html, which the layer also accepts and still decodes as JSON.
    server.handle("/index.php", json(R"({"status":200,"data":{"url":"u","image_url":null}})", "text/html"));
    nlohmann::json params = nlohmann::json::object();
    // The space and the ampersand are there to be escaped: an ampersand sent as it is would start
    // a new field in the form body.
    setObjectForField(params, std::string("ab12 cd&"), "appid");
    Outcome outcome;
    auto op = POST(state, server.url("/index.php?s=/Index/api_advert"), params, 1001, false, outcome.success(),
                   outcome.failure());
    ASSERT_TRUE(op);
    EXPECT_EQ(op->request().timeoutInterval(), 10000.0);
    ASSERT_TRUE(runUntilEnded(outcome));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The query already in the address stays in the target; the parameters go into the body alone.
    EXPECT_EQ(requests[0].target, "/index.php?s=/Index/api_advert");
    EXPECT_EQ(requests[0].body, "appid=ab12%20cd%26");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Connection"), "keep-alive");

    // Decoded with the null-valued key removed, on the main loop, exactly once.
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_TRUE(outcome.hadOperation);
    EXPECT_EQ(outcome.answer, nlohmann::json::parse(R"({"status":200,"data":{"url":"u"}})"));
    // The tag given to POST travels with the operation in its userInfo.
    EXPECT_EQ(op->userInfo()[HTTPOperationTagKey], 1001);
}

TEST_F(HTTPLayerTest, GetPutsTheParametersInTheQuery) {
    server.handle("/q", json("[1]"));
    Outcome outcome;
    // The address already has a query, so the parameters must be joined with & and not with a
    // second question mark. They go out in key order, a before b, although b is passed first, and
    // the Chinese character becomes its three UTF-8 bytes, %E4%B8%A4.
    GET(state, server.url("/q?x=1"), {{"b", "两"}, {"a", 2}}, 7, true, outcome.success(), outcome.failure());
    ASSERT_TRUE(runUntilEnded(outcome));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/q?x=1&a=2&b=%E4%B8%A4");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(outcome.answer, nlohmann::json::parse("[1]"));
}

TEST_F(HTTPLayerTest, MultipartPostCarriesFieldsAndAppendedParts) {
    server.handle("/up", json("{}"));
    Outcome outcome;
    // The type is named because a lambda without captures also converts to bool, and the other
    // form of POST takes a flag in this place.
    POST(state, server.url("/up"), {{"a", "1"}}, 3,
         HTTPBodyPart([](net::MultipartForm& form) { form.appendPart("f", "DATA", "x.png", "image/png"); }),
         outcome.success(), outcome.failure());
    ASSERT_TRUE(runUntilEnded(outcome));
    auto request = server.requests().at(0);
    auto type = request.header("Content-Type").value_or("");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    // The client picks the boundary, so the test reads it from the header and builds the expected
    // body around it. Each part starts with two dashes and the boundary; the end of the body has
    // two more dashes after it.
    std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
    EXPECT_EQ(request.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" +
                                boundary +
                                "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.png\"\r\n"
                                "Content-Type: image/png\r\n\r\nDATA\r\n--" +
                                boundary + "--\r\n");
    EXPECT_EQ(outcome.successes, 1);
}

// Answers that fail, each through one failure callback with the client's error.
TEST_F(HTTPLayerTest, RejectedAnswersFailOnceWithTheClientsError) {
    struct Case {
        const char* name;
        TestHttpServer::Response response;
        int code;
        std::string userText;
    };
    // The cases fix which check wins. The 500 answer has valid JSON of an accepted type, so its
    // status alone fails it; the 404 has no content type either, yet gives -1011 and not -1016, so
    // the status counts first. Text that is broken, empty or nested too deeply gives -1017. 513
    // levels is one more than the decoder takes, as the test with 512 shows.
    std::vector<Case> cases = {
        {"content type", json("{}", "text/plain"), -1016, "不能解码响应数据【-1016】"},
        {"no content type", TestHttpServer::Response{.body = "{}"}, -1016, "不能解码响应数据【-1016】"},
        {"status", json(R"({"a":1})", "application/json", 500), -1011, "服务器响应出错【-1011】"},
        {"not found", TestHttpServer::Response{.status = 404}, -1011, "服务器响应出错【-1011】"},
        {"body", json("{broken", "application/json"), -1017, "不能解析响应数据【-1017】"},
        {"empty body", json("", "text/html"), -1017, "不能解析响应数据【-1017】"},
        // 200 KB of lists nested 100,000 deep: refused, not walked to a stack overflow.
        {"nested too deeply", json(std::string(100000, '[') + std::string(100000, ']')), -1017,
         "不能解析响应数据【-1017】"},
        {"objects nested just too deeply", json(nested(513)), -1017, "不能解析响应数据【-1017】"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the first element is the case's index, so the third case is served at
        // /2. This needs c to be a reference: the address of a copy would give no index.
        std::string path = std::string("/") + std::to_string(&c - cases.data());
        server.handle(path, c.response);
        Outcome outcome;
        POST(state, server.url(path), nlohmann::json::object(), 5, false, outcome.success(), outcome.failure());
        ASSERT_TRUE(runUntilEnded(outcome));
        // Lets a second report arrive, if there is one, before the counters are read.
        loop.runUntilIdle();
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_TRUE(outcome.hadOperation);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), net::URLErrorDomain);
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_EQ(errorMessage(*outcome.error), c.userText);
    }
}

// Answers without end reach the layer bounded by the loader: each fails once.
TEST_F(HTTPLayerTest, InflatingOrTricklingAnswersFailOnce) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    struct Case {
        const char* name;
        TestHttpServer::Response response;
        double wait;  // seconds on the app clock before the answer must have ended
        int code;
    };
    // The two answers are stopped by different limits. The inflating one is small on the wire and
    // must be stopped by its decoded size, without any time passing. The trickling one keeps
    // sending, so no idle time-out is reached and the clock must move on by the longest duration a
    // request may have.
    const Case cases[] = {
        // A JSON text followed by 256 MiB of zero bytes, in about 255 KB of gzip.
        {"inflating",
         {.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}},
          .body = testsupport::compressedWithZeros("{}", 256 * MiB)},
         0, net::URLErrorDataLengthExceedsMaximum},
        // Far below the encoder's idle time-out: only the whole request's deadline ends it.
        {"trickling", TestHttpServer::Response::endless(" ", 0.005), net::URLRequest::MaximumDuration,
         net::URLErrorTimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/" + std::to_string(&c - cases);
        server.handle(path, c.response);
        const std::size_t before = testsupport::allocatedBytes();
        Outcome outcome;
        POST(state, server.url(path), nlohmann::json::object(), 7, false, outcome.success(), outcome.failure());
        // The request must be at the server before the clock moves. The server counts over both
        // cases, so the first waits for 1 request and the second for 2.
        ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == static_cast<std::size_t>(&c - cases + 1); }, 10));
        loop.advance(c.wait);
        ASSERT_TRUE(runUntilEnded(outcome));
        // Read as soon as the request has ended, before the loop runs on and may release memory.
        const std::size_t after = testsupport::allocatedBytes();
        loop.runUntilIdle();
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.failures, 1);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), c.code);
        // Both readings are unsigned: if memory has shrunk, the subtraction would wrap to a huge
        // number, so that case counts as 0. The limit is a small multiple of the longest answer
        // allowed, which leaves room for working copies.
        EXPECT_LT(after > before ? after - before : 0, 3 * net::URLRequest::DefaultMaximumResponseLength);
    }
}

TEST_F(HTTPLayerTest, AnswerNestedAsDeepAsAllowedIsDecodedWithNullsRemovedThroughout) {
    // 512 levels is the deepest answer that is accepted. The request has null parameters, which
    // the layer takes as well as an empty object.
    server.handle("/deep", json(nested(512)));
    Outcome outcome;
    POST(state, server.url("/deep"), nullptr, 1, false, outcome.success(), outcome.failure());
    ASSERT_TRUE(runUntilEnded(outcome));
    ASSERT_EQ(outcome.successes, 1);
    const nlohmann::json* level = &outcome.answer;
    int depth = 0;
    // Follows "k" down until it meets the number 1, which is no object. Looking for "n" on each
    // level shows that nulls are removed all the way down, not just at the top.
    for (; level->is_object(); level = &level->at("k"), ++depth) ASSERT_FALSE(level->contains("n")) << depth;
    EXPECT_EQ(depth, 512);
    EXPECT_EQ(*level, 1);
}

TEST_F(HTTPLayerTest, AcceptedContentTypesAreExactlyHtmlAndJson) {
    // Parameters after the type, such as the charset, do not matter. The JSON types outside the
    // accepted set are refused even though the body would decode.
    for (std::string type : {"text/html; charset=utf-8", "application/json", "text/json", "text/javascript"}) {
        SCOPED_TRACE(type);
        server.handle("/t", json(R"({"k":"v"})", type));
        Outcome outcome;
        POST(state, server.url("/t"), nullptr, 1, false, outcome.success(), outcome.failure());
        ASSERT_TRUE(runUntilEnded(outcome));
        bool accepted = type.rfind("text/html", 0) == 0 || type == "application/json";
        EXPECT_EQ(outcome.successes, accepted ? 1 : 0);
        EXPECT_EQ(outcome.failures, accepted ? 0 : 1);
    }
}

TEST_F(HTTPLayerTest, UnreachableServerFailsOnceWithTheLoadingError) {
    Outcome outcome;
    // The top-level name "invalid" is reserved and never resolves, so the request fails at the
    // name lookup, before any connection is tried.
    POST(state, "http://nothing.invalid/x", nlohmann::json::object(), 2, false, outcome.success(),
         outcome.failure());
    ASSERT_TRUE(runUntilEnded(outcome));
    loop.runUntilIdle();
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.error->code(), net::URLErrorCannotFindHost);
    EXPECT_EQ(errorMessage(*outcome.error), "服务器未找到【-1003】");
}

TEST_F(HTTPLayerTest, RequestThatCannotBeBuiltFailsAtOnceWithNoOperation) {
    foundation::LogCapture capture;
    Outcome outcome;
    // The loop is not run in this test: the failure callback has already been called when POST
    // returns, with a null operation because none was made.
    auto op = POST(state, "not a url", nlohmann::json::object(), 9, false, outcome.success(), outcome.failure());
    EXPECT_FALSE(op);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_FALSE(outcome.hadOperation);
    EXPECT_EQ(outcome.error->domain(), "RequestErrorDoman");
    EXPECT_EQ(outcome.error->code(), -1);
    EXPECT_EQ(outcome.error->description(), "请求失败");
    auto lines = capture.systemLines();
    // Start, error and end only: with no request built there are no headers, body or duration to
    // log.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "******************************请求开始(9)******************************");
    EXPECT_EQ(lines[1].rfind("请求出错:", 0), 0u);
    EXPECT_EQ(lines[2], "******************************请求完成(9)******************************\n\n\n");
    // The queue is made when first needed, so a request refused this early leaves it unset.
    EXPECT_FALSE(state.httpOperationQueue) << "nothing was queued";
}

TEST_F(HTTPLayerTest, LogShowsRequestAndAnswerWithoutCredentials) {
    server.handle("/log", TestHttpServer::Response{
                              .headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "sid=SECRET1"}},
                              .body = R"({"ok":1})"});
    // The serializer is kept in the state, so a header set on it here goes out with the POST
    // below. Together with the Set-Cookie of the answer, this puts one secret in each direction.
    avaliableHttpRequestSerializer(state)->setValueForHTTPHeaderField(std::string("Bearer SECRET2"),
                                                                      "Authorization");
    foundation::LogCapture capture;
    Outcome outcome;
    POST(state, server.url("/log"), {{"appid", "a b"}}, 1001, false, outcome.success(), outcome.failure());
    ASSERT_TRUE(runUntilEnded(outcome));
    auto lines = capture.systemLines();
    // The order is start, address, request headers, request body, answer headers, answer body,
    // duration, end.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "******************************请求开始(1001)******************************");
    EXPECT_EQ(lines[1], "请求地址:" + server.url("/log"));
    EXPECT_EQ(lines[2].rfind("请求头信息:", 0), 0u);
    EXPECT_NE(lines[2].find("\"Connection\":\"keep-alive\""), std::string::npos) << lines[2];
    // The body is logged in readable form, with the space as it was given and not as %20.
    EXPECT_EQ(lines[3], "请求内容:appid=a b");
    EXPECT_EQ(lines[4].rfind("响应头信息:", 0), 0u);
    EXPECT_EQ(lines[5], R"(响应内容:{"ok":1})");
    EXPECT_EQ(lines[6].rfind("请求用时:", 0), 0u);
    EXPECT_EQ(lines[7], "******************************请求完成(1001)******************************\n\n\n");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer SECRET2") << "masked in the log only";
}

TEST_F(HTTPLayerTest, FailureLogNamesTheError) {
    server.handle("/bad", json("{}", "image/png"));
    foundation::LogCapture capture;
    Outcome outcome;
    POST(state, server.url("/bad"), nullptr, 4, false, outcome.success(), outcome.failure());
    ASSERT_TRUE(runUntilEnded(outcome));
    auto lines = capture.systemLines();
    // One line more than for a success: the error stands at index 6, between the answer's body and
    // the duration, which moves the end line to index 8.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[6], "响应错误:Request failed: unacceptable content-type: image/png");
    EXPECT_EQ(lines[8], "******************************请求完成(4)******************************\n\n\n");
}

TEST_F(HTTPLayerTest, MissingCallbacksOnlyLog) {
    server.handle("/x", json("{}"));
    foundation::LogCapture capture;
    auto op = POST(state, server.url("/x"), nullptr, 1, false, nullptr, nullptr);
    // Without callbacks there is no Outcome to wait for, so the operation itself is asked. The
    // loop then runs until idle so that the last log lines are written before they are counted: 8,
    // as for a success with callbacks.
    ASSERT_TRUE(loop.runUntil([&] { return op->isFinished(); }, 10));
    loop.runUntilIdle();
    EXPECT_EQ(capture.systemLines().size(), 8u);
}

TEST_F(HTTPLayerTest, CancelByTagStopsExactlyTheTaggedRequests) {
    server.handle("/slow", TestHttpServer::Response::stall());
    server.handle("/fast", json(R"({"a":1})"));
    Outcome tagged1, tagged2, other;
    auto a = POST(state, server.url("/slow"), nullptr, 7, false, tagged1.success(), tagged1.failure());
    auto b = POST(state, server.url("/slow"), nullptr, 7, false, tagged2.success(), tagged2.failure());
    auto c = POST(state, server.url("/fast"), nullptr, 8, false, other.success(), other.failure());
    // All three requests must have reached the server first, so that the cancelling below meets
    // requests under way and not ones still waiting to start.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 3; }, 10));

    cancelHttpRequest(state, 99);  // no operation carries it
    EXPECT_FALSE(a->isCancelled());
    cancelHttpRequest(state, 7);
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(b->isCancelled());
    ASSERT_TRUE(runUntilEnded(other));
    loop.runUntilIdle();
    EXPECT_FALSE(c->isCancelled());
    EXPECT_EQ(other.successes, 1);

    // A cancelled request reports its cancellation once through failure, and
    // nothing after it.
    for (Outcome* t : {&tagged1, &tagged2}) {
        EXPECT_EQ(t->successes, 0);
        EXPECT_EQ(t->failures, 1);
        EXPECT_EQ(t->error->code(), net::URLErrorCancelled);
        EXPECT_EQ(errorMessage(*t->error), "请求取消【-999】");
    }
    // The stalled answers end here too; the total must stay at 2, one failure for each cancelled
    // request, and the queue must have let go of all three operations.
    server.stop();
    loop.runUntilIdle();
    EXPECT_EQ(tagged1.failures + tagged2.failures, 2);
    EXPECT_TRUE(state.httpOperationQueue->operations().empty());
}

TEST_F(HTTPLayerTest, CancelBeforeStartSendsNothing) {
    server.handle("/x", json("{}"));
    Outcome outcome;
    POST(state, server.url("/x"), nullptr, 3, false, outcome.success(), outcome.failure());
    // The loop has not run since the POST, so the request has not started. Cancelling must still
    // report through the failure callback, or the caller would wait for an answer for ever.
    cancelAllHttpReqeust(state);
    loop.runUntilIdle();
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error->code(), net::URLErrorCancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPLayerTest, CancelWithoutAnyRequestDoesNothing) {
    cancelHttpRequest(state, 1);
    cancelAllHttpReqeust(state);
    // Cancelling must not make the queue just to find it empty.
    EXPECT_FALSE(state.httpOperationQueue);
}

TEST_F(HTTPLayerTest, AccessorsMakeOnceAndKeepTheSettings) {
    auto form = avaliableHttpRequestSerializer(state);
    // Takes the header away, so that only the next fetch can have put it back. That fetch, in the
    // line below, must return the same object, or the check of the header would say nothing about
    // settings being renewed.
    form->setValueForHTTPHeaderField(std::nullopt, "Connection");
    EXPECT_EQ(avaliableHttpRequestSerializer(state), form);
    EXPECT_EQ(form->headerFields().value("Connection"), "keep-alive") << "set again on every fetch";
    auto jsonEncoder = avaliableHttpRequestJsonSerializer(state);
    // The JSON encoder is a separate object, so headers set on the form encoder are not shared
    // through it; the time-out is the same for both.
    EXPECT_NE(jsonEncoder, form);
    EXPECT_EQ(jsonEncoder->timeoutInterval(), 10000.0);
    EXPECT_TRUE(jsonEncoder->allowsCellularAccess());
    auto decoder = avaliableHttpResponseSerializer(state);
    EXPECT_EQ(avaliableHttpResponseSerializer(state), decoder);
    EXPECT_EQ(decoder->acceptableContentTypes(), (std::set<std::string>{"text/html", "application/json"}));
    EXPECT_EQ(avaliableHttpOperationQueue(state), avaliableHttpOperationQueue(state));
}

TEST_F(HTTPLayerTest, CompletionQueueAndGroupOfTheCaller) {
    server.handle("/x", json("{}"));
    std::vector<std::function<void()>> queued;
    // With a queue of the caller's own, the layer hands over the finished work and does not run
    // it. Here it is only stored, so the test decides when the callback happens.
    state.httpCompletionQueue = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
    state.httpCompletionGroup = std::make_shared<net::CompletionGroup>();
    Outcome outcome;
    auto op = POST(state, server.url("/x"), nullptr, 1, false, outcome.success(), outcome.failure());
    ASSERT_TRUE(loop.runUntil([&] { return !queued.empty(); }, 10));
    // The group counts the report from before it is run until after it: 1 while the work waits in
    // the queue, 0 once it has run. A caller waiting on the group therefore cannot go on before
    // the callback has been called.
    EXPECT_EQ(state.httpCompletionGroup->pending(), 1u);
    EXPECT_FALSE(outcome.ended());
    queued[0]();
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(state.httpCompletionGroup->pending(), 0u);
}

TEST(HTTPErrorTest, ErrorMessageTable) {
    struct Row {
        int code;
        const char* text;
    };
    // The last three codes have no text of their own and share the general one, still with their
    // number in brackets. The domain plays no part: the rows are tried with one that means
    // nothing.
    const Row rows[] = {
        {-1017, "不能解析响应数据【-1017】"}, {-1016, "不能解码响应数据【-1016】"},
        {-1011, "服务器响应出错【-1011】"},   {-1005, "网络连接丢失【-1005】"},
        {-1004, "未能连接到服务器【-1004】"}, {-1003, "服务器未找到【-1003】"},
        {-1001, "请求超时【-1001】"},         {-1000, "地址出错【-1000】"},
        {-999, "请求取消【-999】"},           {404, "网络无法连接【404】"},
        {-1002, "网络无法连接【-1002】"},     {0, "网络无法连接【0】"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorMessage(net::Error("any", row.code)), row.text) << row.code;
    }
}

TEST(HTTPErrorTest, FactoriesUseTheirDomainCodeAndMessage) {
    struct Row {
        net::Error error;
        const char* domain;
    };
    const Row rows[] = {
        {reqeustError(-1, std::string("m")), "RequestErrorDoman"},
        {responseError(-1, std::string("m")), "ResponseErrorDoman"},
        {bussinessError(-1, std::string("m")), "BussinessErrorDoman"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.domain(), row.domain);
        EXPECT_EQ(row.error.code(), -1);
        EXPECT_EQ(row.error.description(), "m");
    }
    // A missing message leaves the description unset, which differs from an empty text.
    EXPECT_FALSE(reqeustError(5, std::nullopt).description());
}

TEST(HTTPErrorTest, ForFailedBlockGivesAResponseErrorOfTheSameCode) {
    std::optional<net::Error> seen;
    // The code is kept, but the text is the general one and not the time-out text that
    // errorMessage gives for -1001. The block is called before the function returns, so the result
    // can be checked at once.
    forFailedBlock(net::Error(net::URLErrorDomain, -1001), [&](const net::Error& e) { seen = e; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->domain(), "ResponseErrorDoman");
    EXPECT_EQ(seen->code(), -1001);
    EXPECT_EQ(seen->description(), "网络无法连接");
    forFailedBlock(net::Error(net::URLErrorDomain, -1001), nullptr);  // skipped
}

// The slash comes from the base address: the two texts are put together as they are.
TEST(HTTPStringTest, UrlActionAppends) { EXPECT_EQ(urlAction("http://a.localhost/", "index.php"), "http://a.localhost/index.php"); }

TEST(MFReachabilityTest, ReportsEachChangeAsText) {
    auto& loop = RunLoop::main();
    loop.useManualClock();
    auto& monitor = net::Reachability::shared();
    net::Reachability::Status now = net::Reachability::ReachableViaWiFi;
    // The probe reads the variable by reference, so assigning to it below is what changes the
    // network for the monitor.
    monitor.setProbe([&] { return now; });
    std::vector<std::string> seen;
    MFReachability::MFwithSuccessBlock([&](const std::string& text) { seen.push_back(text); });
    // The first status is reported without an earlier one to differ from; after that only a change
    // is.
    loop.advance(0.5);
    EXPECT_EQ(seen, std::vector<std::string>{"wifi状态下"});
    loop.advance(1.0);
    EXPECT_EQ(seen.size(), 1u) << "no change, no call";
    now = net::Reachability::NotReachable;
    // The clock must move between the two changes, or the monitor would see only the second and
    // never report the lost connection.
    loop.advance(1.0);
    now = net::Reachability::ReachableViaWWAN;
    loop.advance(1.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"wifi状态下", "无连接", "3G/4G网络"}));
    // The monitor is shared and outlives this test, while the probe and the report callback refer
    // to local variables. They must be gone before the function ends, or a later check would read
    // variables that no longer exist.
    monitor.stop();
    monitor.setProbe(nullptr);
    monitor.setStatusChangeHandler(nullptr);
    loop.useRealClock();
}

}  // namespace
