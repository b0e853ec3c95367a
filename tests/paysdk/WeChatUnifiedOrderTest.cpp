// The unified-order exchange against a loopback peer standing in for the
// WeChat Pay merchant API: what is sent, how each answer is judged, failed
// exchanges, and the API key kept out of the log and off the wire.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"
#include "sdk/PaySDK/WXUtil.h"
#include "sdk/PaySDK/payRequsestHandler.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestHttpServer.h"

namespace {

using Dictionary = payRequsestHandler::Dictionary;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Shared by the client under test and the simulated peer, so their signs agree. The last test
// searches the log and the requests for this text.
constexpr const char* apiKey = "19f6360dc5bba244e3e737c414b53ef6";
constexpr const char* unifiedOrderPath = "/pay/unifiedorder";

// Two entries are there for their edge cases. The empty "attach" must appear in the package but
// not in the signed text, and the "&" in "notify_url" must be escaped in the package but not for
// the sign. "attach" is listed last yet goes out second, as the package follows key order.
const Dictionary orderParams{
    {"appid", "wxd930ea5d5a258f4f"},
    {"body", "60元宝"},
    {"mch_id", "1900000109"},
    {"nonce_str", "1add1a30ac87aa2db72f57a2375d8fec"},
    {"notify_url", "http://notify.localhost/wx?a=1&b=2"},
    {"out_trade_no", "QX20260101120000001"},
    {"spbill_create_ip", "127.0.0.1"},
    {"total_fee", "600"},
    {"trade_type", "APP"},
    {"attach", ""},
};

// A successful answer as the merchant API writes one, and the text its sign
// is made of.
const Fields successFields{
    {"return_code", "SUCCESS"}, {"return_msg", "OK"},         {"appid", "wxd930ea5d5a258f4f"},
    {"mch_id", "1900000109"},   {"nonce_str", "IITRi8Iabbblz1Jc"}, {"result_code", "SUCCESS"},
    {"prepay_id", "wx201411101639507cbf6ffd8b0779950874"},      {"trade_type", "APP"},
};
// Written out by hand in key order, so the tests that use it check the client's verification
// without leaning on createMd5Sign.
const std::string successSignText =
    "appid=wxd930ea5d5a258f4f&mch_id=1900000109&nonce_str=IITRi8Iabbblz1Jc"
    "&prepay_id=wx201411101639507cbf6ffd8b0779950874&result_code=SUCCESS&return_code=SUCCESS"
    "&return_msg=OK&trade_type=APP&key=" +
    std::string(apiKey);

// "<xml>", each field as a CDATA element, "</xml>"; one field per line
// unless `compact`.
std::string answer(const Fields& fields, bool compact = false) {
    // The compact form matters because XMLHelper reports a root that opens straight onto a child
    // as an empty "xml" entry, while a root followed by a line break gives none. Signing drops
    // empty values, so both forms must verify alike.
    const std::string br = compact ? "" : "\n";
    std::string xml = "<xml>" + br;
    for (const auto& [key, value] : fields) xml += "<" + key + "><![CDATA[" + value + "]]></" + key + ">" + br;
    return xml + "</xml>";
}

// The answer with every line after the first indented by two blanks (the
// closing root tag too), CR LF line ends and a line break at the end.
std::string indented(const std::string& xml) {
    std::string out;
    for (char c : xml) {
        // For example, a line break followed by "<a>" becomes CR LF, two blanks and "<a>".
        if (c == '\n') out += "\r\n  ";
        else out += c;
    }
    return out + "\r\n";
}

// Overwrites the first field of that name in place, or appends one if there is none. The fields
// are taken by value, so the shared constants stay as they are. Nothing is signed again: changing
// "prepay_id" after signing leaves the old sign in place, which is how the altered answer is made.
Fields with(Fields fields, const std::string& key, const std::string& value) {
    for (auto& field : fields)
        if (field.first == key) {
            field.second = value;
            return fields;
        }
    fields.emplace_back(key, value);
    return fields;
}

std::string lowerCase(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Works on its own copy and drops each field of that name; if there is none, the fields come back
// unchanged. To get a valid answer lacking a field, call this before signedWith, not after.
Fields without(Fields fields, const std::string& key) {
    std::erase_if(fields, [&](const auto& field) { return field.first == key; });
    return fields;
}

// The fields with the sign the peer computes with `key`.
Fields signedWith(const Fields& fields, const std::string& key) {
    // The other constructor arguments can stay empty because the sign depends on the parameters
    // and the key alone. The peer uses the same createMd5Sign as the client, so the algorithm
    // itself is pinned by the fixed vectors in WeChatSigningTest.cpp, not here. An earlier "sign"
    // among the fields is skipped in the digest and then replaced.
    payRequsestHandler peer("", "", "", "", "", "", key);
    return with(fields, "sign", peer.createMd5Sign(Dictionary(fields.begin(), fields.end())));
}

// Each test gets its own server and settings. The usual path is pointAt, then handler(), then
// prepay, with server.handle setting the answer before the exchange starts.
class UnifiedOrder : public ::testing::Test {
protected:
    // Call it before building the handler that should use the new address, as the tests here do.
    void pointAt(const std::string& hostSetting) { bundle.setSetting("weChatPayAPIHost", hostSetting); }

    // The scheme is spelled out because a setting without one is turned into an https address, and
    // the loopback server is reached over plain http.
    void SetUp() override { pointAt("http://pay.localhost:" + std::to_string(server.port())); }

    payRequsestHandler handler() const {
        return payRequsestHandler("wxd930ea5d5a258f4f", "1900000109", "60元宝", "600",
                                  "http://notify.localhost/wx", "QX20260101120000001", apiKey);
    }

    // The exchange blocks, so it runs on a worker thread; the client's own
    // 5-second time-out bounds the wait.
    static Dictionary prepay(const payRequsestHandler& client, const Dictionary& params = orderParams) {
        // std::launch::async forces a separate thread; without it the task might be deferred and
        // run inside get() on the calling thread. Capturing by reference works because get()
        // returns only after the task has ended, and it also passes on an exception thrown there.
        return std::async(std::launch::async, [&] { return client.sendPrepay(params); }).get();
    }

    testsupport::TestHttpServer server;
    testsupport::TestBundle bundle;
};

}  // namespace

TEST_F(UnifiedOrder, AddressIsHttpsOnTheSettingsHost) {
    struct Case {
        std::string setting, payUrl;
    };
    const Case cases[] = {
        {"pay.localhost:8510", "https://pay.localhost:8510/pay/unifiedorder"},
        {"api.mch.weixin.qq.com", "https://api.mch.weixin.qq.com/pay/unifiedorder"},
        {"http://pay.localhost:8510", "http://pay.localhost:8510/pay/unifiedorder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        pointAt(c.setting);
        EXPECT_EQ(handler().payUrl(), c.payUrl);
    }
}

TEST_F(UnifiedOrder, PostsThePackageAsXml) {
    const auto client = handler();
    server.handle(unifiedOrderPath, {.body = answer(with(successFields, "sign", WXUtil::md5(successSignText)))});

    EXPECT_EQ(prepay(client), (Dictionary{{"code", "0"}, {"info", "wx201411101639507cbf6ffd8b0779950874"}}));

    const auto requests = server.requests();
    // An assertion, not an expectation: the next line indexes the list and must not run when it is
    // empty. It also shows that one prepay makes exactly one request.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, unifiedOrderPath);
    EXPECT_EQ(request.header("Content-Type"), "text/xml");
    EXPECT_EQ(request.header("charset"), "UTF-8");
    EXPECT_EQ(request.header("Host"), "pay.localhost:" + std::to_string(server.port()));
    // The parameters come in key order and the sign follows as the last element, even after
    // "trade_type". Compare the two texts: the package has an empty "attach" and "&amp;" in the
    // address, the signed text has neither.
    EXPECT_EQ(request.body,
              "<xml>\n<appid>wxd930ea5d5a258f4f</appid>\n<attach></attach>\n<body>60元宝</body>\n"
              "<mch_id>1900000109</mch_id>\n<nonce_str>1add1a30ac87aa2db72f57a2375d8fec</nonce_str>\n"
              "<notify_url>http://notify.localhost/wx?a=1&amp;b=2</notify_url>\n"
              "<out_trade_no>QX20260101120000001</out_trade_no>\n<spbill_create_ip>127.0.0.1</spbill_create_ip>\n"
              "<total_fee>600</total_fee>\n<trade_type>APP</trade_type>\n<sign>" +
                  WXUtil::md5("appid=wxd930ea5d5a258f4f&body=60元宝&mch_id=1900000109"
                              "&nonce_str=1add1a30ac87aa2db72f57a2375d8fec&notify_url=http://notify.localhost/wx?a=1&b=2"
                              "&out_trade_no=QX20260101120000001&spbill_create_ip=127.0.0.1&total_fee=600"
                              "&trade_type=APP&key=" +
                              std::string(apiKey)) +
                  "</sign>\n</xml>");
}

// Code "0" is a verified success, "1" a sign that does not match, "2" no usable answer or a
// refused call, and "3" a verified answer whose "result_code" is a failure. "return_code" counts
// before the sign does: the unsigned "FAIL" answer gives "2", not "1".
TEST_F(UnifiedOrder, JudgesTheAnswer) {
    // The call itself succeeded but the order was refused, so "return_code" and "result_code"
    // disagree. The text for the caller comes from "err_code_des", not from "return_msg", which
    // still says OK.
    const Fields businessFailure{{"return_code", "SUCCESS"}, {"return_msg", "OK"},
                                 {"appid", "wxd930ea5d5a258f4f"}, {"mch_id", "1900000109"},
                                 {"nonce_str", "IITRi8Iabbblz1Jc"}, {"result_code", "FAIL"},
                                 {"err_code", "ORDERPAID"},        {"err_code_des", "201 商户订单号重复"}};
    struct Case {
        const char* name;
        testsupport::TestHttpServer::Response response;
        Dictionary expected;
    };
    // When the field behind "info" is absent, the result has no "info" at all, not an empty one.
    // The sign is compared exactly, so the right digest in lower case is rejected. The HTTP status
    // adds no code of its own: the 502 and 500 answers end in "2", as does the JSON one. An answer
    // cut off in transit is not used even though the full text was validly signed.
    const Case cases[] = {
        {"signed success", {.body = answer(signedWith(successFields, apiKey))},
         {{"code", "0"}, {"info", "wx201411101639507cbf6ffd8b0779950874"}}},
        {"signed success, compact", {.body = answer(signedWith(successFields, apiKey), true)},
         {{"code", "0"}, {"info", "wx201411101639507cbf6ffd8b0779950874"}}},
        {"signed success, indented", {.body = indented(answer(signedWith(successFields, apiKey)))},
         {{"code", "0"}, {"info", "wx201411101639507cbf6ffd8b0779950874"}}},
        {"signed success without a prepay id", {.body = answer(signedWith(without(successFields, "prepay_id"), apiKey))},
         {{"code", "0"}}},
        {"signed business failure", {.body = answer(signedWith(businessFailure, apiKey))},
         {{"code", "3"}, {"info", "201 商户订单号重复"}}},
        {"business failure without a description",
         {.body = answer(signedWith(without(businessFailure, "err_code_des"), apiKey))}, {{"code", "3"}}},
        {"signed with another key", {.body = answer(signedWith(successFields, "another key"))},
         {{"code", "1"}, {"info", "签名验证失败"}}},
        {"prepay id changed after signing",
         {.body = answer(with(signedWith(successFields, apiKey), "prepay_id", "wx-forged"))},
         {{"code", "1"}, {"info", "签名验证失败"}}},
        {"lower-case sign", {.body = answer(with(successFields, "sign", lowerCase(WXUtil::md5(successSignText))))},
         {{"code", "1"}, {"info", "签名验证失败"}}},
        {"no sign", {.body = answer(successFields)}, {{"code", "1"}, {"info", "签名验证失败"}}},
        {"return failure", {.body = answer({{"return_code", "FAIL"}, {"return_msg", "签名错误"}})},
         {{"code", "2"}, {"info", "签名数据错误"}}},
        {"not XML", {.status = 502, .body = "502 Bad Gateway"}, {{"code", "2"}, {"info", "签名数据错误"}}},
        {"JSON", {.body = R"({"return_code":"SUCCESS","prepay_id":"wx1"})"}, {{"code", "2"}, {"info", "签名数据错误"}}},
        {"empty server error", {.status = 500}, {{"code", "2"}, {"info", "签名数据错误"}}},
        {"cut mid-body", testsupport::TestHttpServer::Response::closeMidBody(answer(signedWith(successFields, apiKey))),
         {{"code", "2"}, {"info", "签名数据错误"}}},
    };
    // One client serves all cases, so a result left over from an earlier exchange would show up in
    // a later one.
    const auto client = handler();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.handle(unifiedOrderPath, c.response);
        EXPECT_EQ(prepay(client), c.expected);
    }
}

TEST_F(UnifiedOrder, FailedExchangesReportNoAnswer) {
    const Dictionary noAnswer{{"code", "2"}, {"info", "签名数据错误"}};

    // Nothing listens on the port any more: the connection is refused.
    int closedPort = 0;
    {
        // The inner block ends the server's life and keeps only its port number, which gives an
        // address that was valid a moment ago and now has no listener.
        testsupport::TestHttpServer gone;
        closedPort = gone.port();
    }
    pointAt("http://pay.localhost:" + std::to_string(closedPort));
    const auto refused = handler();
    EXPECT_EQ(prepay(refused), noAnswer);
    // A refused connection is reported through the result alone; the handler's own error code
    // stays 0.
    EXPECT_EQ(refused.getLasterrCode(), 0);

    // A setting that makes no URL.
    pointAt("http://pay local host");
    // The blanks in the host make the address unusable. The caller still gets the ordinary "no
    // answer" result, not an exception, which get() would have passed on.
    EXPECT_EQ(prepay(handler()), noAnswer);

    // A peer that never answers: the exchange gives up after 5 seconds.
    pointAt("http://pay.localhost:" + std::to_string(server.port()));
    server.handle(unifiedOrderPath, testsupport::TestHttpServer::Response::stall());
    // The steady clock is used because changes to the wall clock do not affect it.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(prepay(handler()), noAnswer);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
    // The lower bound sits just under 5 seconds to allow for timer inaccuracy, yet still proves
    // that the client waited and did not fail at once. The upper bound leaves a slow machine 10
    // seconds to spare while catching a client that never gives up.
    EXPECT_GE(waited.count(), 4.5);
    EXPECT_LT(waited.count(), 15.0);
}

TEST_F(UnifiedOrder, ApiKeyIsNeverLoggedNorSent) {
    const auto client = handler();
    foundation::LogCapture log;
    // The four bodies take the client down different paths: a verified success, a missing sign, a
    // refused call and a text that is not XML. The results are ignored, as only the log and the
    // requests matter here.
    for (const auto& body : {answer(signedWith(successFields, apiKey)), answer(successFields),
                             answer({{"return_code", "FAIL"}}), std::string("garbage")}) {
        server.handle(unifiedOrderPath, {.body = body});
        prepay(client);
    }
    WeiXinInfo info;
    info.setPrepayid("wx1");
    // reqWX and genPackage both sign with the key without any exchange, so their log lines are put
    // through the same search.
    client.reqWX(info);
    client.genPackage(orderParams);

    // Without this check an empty log would let the loop below pass without looking at a single
    // line.
    ASSERT_FALSE(log.allLines().empty());
    for (const auto& line : log.allLines()) EXPECT_EQ(line.find(apiKey), std::string::npos) << line;
    for (const auto& request : server.requests()) {
        // The sign in the body is derived from the key, but as an MD5 digest it does not contain
        // the key's text.
        EXPECT_EQ(request.body.find(apiKey), std::string::npos);
        for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(apiKey), std::string::npos) << name;
    }
}
