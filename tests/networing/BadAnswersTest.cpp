// Every request set operation against every kind of answer it should not get:
// bodies damaged at each layer of the wire codec, JSON values of another kind
// than an object, statuses of unexpected JSON types, and a server that cannot
// be reached. Each ends in exactly one callback with the request's own texts,
// and the next request runs as usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Digest.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/KVPayAPI.h"
#include "tests/networing/DevServerFixture.h"
#include "tests/networing/WireHelpers.h"

using foundation::RunLoop;
using nlohmann::json;
using testsupport::DevServer;
using Text = std::optional<std::string>;

namespace {

struct Outcome {
    int calls = 0;
    bool succeeded = false;
    Text message, code;
};

// A success callback of any signature.
auto onSuccess(Outcome& out) {
    return [&out](auto&&...) {
        ++out.calls;
        out.succeeded = true;
    };
}
KVMessageBlock onFailure(Outcome& out) {
    return [&out](const Text& message) {
        ++out.calls;
        out.message = message;
    };
}
KVMessageCodeBlock onFailureWithCode(Outcome& out) {
    return [&out](const Text& message, const Text& code) {
        ++out.calls;
        out.message = message;
        out.code = code;
    };
}

// How a request reads its status.
enum class Judge {
    Text,     // success exactly when it is the text "1"
    Role,     // "code" read as an integer: success when 1
    Version,  // "a" read as an integer: success when 1 or 2
};

struct Request {
    const char* name;
    const char* path;
    const char* statusKey;
    const char* messageKey;
    Judge judge;
    Text undecodable;         // the failure text for an answer that gives no object
    std::string unreachable;  // the failure text when the server cannot be reached
    bool unreachableIsPrefix; // the transport error's description, which starts so
    Text unreachableCode;
    bool hasCode;
    std::function<void(Outcome&)> start;
};

const std::string kErrorDescription = "Error Domain=NSURLErrorDomain Code=";

std::vector<Request> requests() {
    const Text none;
    const Text some("x");
    return {
        {"login", "sdk/login.php", "a", "g", Judge::Text, none, "无法连接服务器", false, "501", true,
         [](Outcome& o) { LonginWithUsername(std::string("player01"), std::string("pw"), onSuccess(o),
                                             onFailureWithCode(o)); }},
        {"quick registration", "sdk/registernew.php", "a", "d", Judge::Text, none, kErrorDescription, true, none,
         false,
         [](Outcome& o) { registerNewWithUsername(std::string("newbie"), std::string("pw"), onSuccess(o),
                                                  onFailure(o)); }},
        {"role report", "sdk/setRole.php", "code", "msg", Judge::Role, "信息错误", "无法链接服务器", false, none,
         false, [](Outcome& o) { SetRoleInfoWithInfosuccess(onSuccess(o), onFailure(o)); }},
        {"version check", "sdk/update.php", "a", "msg", Judge::Version, "信息错误", "无法链接服务器", false, none,
         false, [](Outcome& o) { getCurrentGameVersionsuccess(onSuccess(o), onFailure(o)); }},
        {"Alipay order", "sdk/alipay/alipay.php", "a", "b", Judge::Text, none, kErrorDescription, true, none, false,
         [some](Outcome& o) { sendSelfSERVERPayMoney(some, some, some, some, some, some, some, onSuccess(o),
                                                     onFailure(o)); }},
        {"balance", "sdk/mzbpay/getMZB.php", "a", "c", Judge::Text, none, "无法连接服务器", false, none, false,
         [](Outcome& o) { GetMyRRMoneyWithsuccess(onSuccess(o), onFailure(o)); }},
        {"currency payment", "sdk/mzbpay/mzbnew.php", "a", "c", Judge::Text, none, "无法连接服务器", false, "501",
         true,
         [some](Outcome& o) { rrPayWithPayMoney(some, some, some, some, some, onSuccess(o),
                                                onFailureWithCode(o)); }},
        {"service contacts", "sdk/searchUserBuImeil.php", "code", "msg", Judge::Text, none, "无法连接服务器", false,
         none, false, [](Outcome& o) { GetServiceQQAndPhonesuccess(onSuccess(o), onFailure(o)); }},
        {"quick-pay page", "sdk/searchUserBuImeil.php", "a", "c", Judge::Text, none, "无法连接服务器", false, none,
         false,
         [some](Outcome& o) { getQuickPayHtmlUrlWithPrice(some, some, some, some, some, onSuccess(o),
                                                          onFailure(o)); }},
        {"charge records", "sdk/payRecords_page.php", "code", "msg", Judge::Text, none, "无法连接服务器", false, none,
         false, [](Outcome& o) { payRecordsWithStatus(std::string("1"), std::string("0"), onSuccess(o),
                                                      onFailure(o)); }},
        {"game detail", "sdk/getGameDetail.php", "code", "msg", Judge::Text, none, "无法连接服务器", false, none,
         false, [](Outcome& o) { getGameDetailInfosuccess(onSuccess(o), onFailure(o)); }},
        {"pay ways", "sdk/getPayWay.php", "code", "msg", Judge::Text, none, "无法连接服务器", false, none, false,
         [](Outcome& o) { GetPayWayssuccess(onSuccess(o), onFailure(o)); }},
        {"WeChat parameters", "sdk/wxpay_v2/wxpay.php", "code", "msg", Judge::Text, none, "无法连接服务器", false,
         none, false,
         [some](Outcome& o) { getWeiXinPayInfoWithPaytype(some, some, some, some, some, some, some, some, some,
                                                          some, some, some, onSuccess(o), onFailure(o)); }},
        {"QQ Wallet parameters", "sdk/qqpay/qqpay.php", "code", "msg", Judge::Text, none, "无法连接服务器", false,
         none, false,
         [some](Outcome& o) { getQQWalletPayInfoWithPaytype(some, some, some, some, some, some, some, some, some,
                                                            some, some, some, onSuccess(o), onFailure(o)); }},
    };
}

// A body whose wire text carries `text` as its base64 layer.
std::string bodyOfBase64(const std::string& base64) {
    return foundation::toString(wire::gzip(wire::wireTextOfBase64(base64)));
}
std::string bodyOfJsonText(const std::string& text) {
    return bodyOfBase64(foundation::Digest::base64Encode(text));
}

// Bodies that decode to no object, each built around a success status so that
// nothing of a half-read answer can pass for one.
std::vector<std::pair<std::string, std::string>> undecodableBodies(const std::string& statusKey) {
    const std::string success = "{\"" + statusKey + "\":\"1\"";
    const std::string good = foundation::toString(DecodeGzipBase64::codingJSON(json{{statusKey, "1"}}).value());
    return {
        {"empty", ""},
        {"not gzip", "<html><body>502 Bad Gateway</body></html>"},
        {"truncated gzip member", good.substr(0, good.size() - 5)},
        {"damaged deflate data", good.substr(0, 10) + std::string(8, '\xff') + good.substr(18)},
        {"gzip of plain text", foundation::toString(wire::gzip(success + "}"))},
        {"damaged number layer", foundation::toString(wire::gzip("xabc_def_ghiy"))},
        {"damaged base64 layer", bodyOfBase64("e3*=")},
        {"base64 in lines", bodyOfBase64(foundation::Digest::base64Encode(success + ",\"pad\":\"" +
                                                                          std::string(60, 'p') + "\"}", 64, "\r\n"))},
        {"damaged UTF-8 layer", bodyOfJsonText(success + ",\"m\":\"\xff\"}")},
        {"JSON cut short", bodyOfJsonText(success + ",\"m\":")},
        {"bare text", bodyOfJsonText("\"1\"")},
        {"bare number", bodyOfJsonText("1")},
        {"inflates past the limit", foundation::toString(wire::inflatingBody(success + ",\"p\":\"", "\"}",
                                                                             RDNGzipUtillity::kInflatedLimit + 1))},
    };
}

class BadAnswersTest : public DevServerTest {
protected:
    // Starts the request, waits for its one callback and checks that no
    // second one is left to come.
    static Outcome run(const Request& request) {
        Outcome out;
        request.start(out);
        waitForOneCall(out.calls);
        return out;
    }
};

}  // namespace

TEST_F(BadAnswersTest, UndecodableBodiesFailWithTheRequestsOwnTexts) {
    for (const auto& request : requests()) {
        for (const auto& [name, body] : undecodableBodies(request.statusKey)) {
            SCOPED_TRACE(std::string(request.name) + ", " + name);
            DevServer::shared().forceRawAnswer(request.path, body);
            const Outcome out = run(request);
            EXPECT_FALSE(out.succeeded);
            EXPECT_EQ(out.message, request.undecodable);
            EXPECT_EQ(out.code, std::nullopt);
        }
    }
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ui::Application::shared().alerts().empty());  // only an unreachable server shows a notice
}

TEST_F(BadAnswersTest, AnswersThatAreNotObjectsFailLikeMissingAnswers) {
    for (const auto& request : requests()) {
        for (const json& answer : {json::array(), json::array({"1"}), json::array({json{{request.statusKey, "1"}}})}) {
            SCOPED_TRACE(std::string(request.name) + ", " + answer.dump());
            DevServer::shared().forceAnswer(request.path, answer);
            const Outcome out = run(request);
            EXPECT_FALSE(out.succeeded);
            EXPECT_EQ(out.message, request.undecodable);
            EXPECT_EQ(out.code, std::nullopt);
        }
    }
}

TEST_F(BadAnswersTest, StatusesOfUnexpectedJsonTypes) {
    const json statuses[] = {json(1), json(2), json(1.0), json(true), json(nullptr), json{{"v", "1"}},
                             json::array({"1"})};
    for (const auto& request : requests()) {
        for (const json& status : statuses) {
            SCOPED_TRACE(std::string(request.name) + ", status " + status.dump());
            DevServer::shared().forceAnswer(request.path, {{request.statusKey, status}, {request.messageKey, "M"}});
            const Outcome out = run(request);
            // A status read as an integer takes a number by its value and a
            // boolean as 1 or 0; a status compared as text is never a number.
            const bool readsAsOne = status == json(1) || status == json(1.0) || status == json(true);
            bool succeeds = false;
            if (request.judge == Judge::Role) succeeds = readsAsOne;
            if (request.judge == Judge::Version) succeeds = readsAsOne || status == json(2);
            EXPECT_EQ(out.succeeded, succeeds);
            if (succeeds) continue;
            EXPECT_EQ(out.message, request.judge == Judge::Text ? Text("M") : request.undecodable);
            if (request.hasCode) {
                EXPECT_EQ(out.code.has_value(), !status.is_null());
            }
        }
    }
}

TEST_F(BadAnswersTest, UnreachableServerGivesEachRequestsOwnText) {
    for (const auto& request : requests()) {
        SCOPED_TRACE(request.name);
        ui::Application::shared().resetForTesting();
        DevServer::shared().setFault("refuse");
        const Outcome out = run(request);
        EXPECT_FALSE(out.succeeded);
        ASSERT_TRUE(out.message);
        if (request.unreachableIsPrefix) {
            EXPECT_EQ(out.message->rfind(request.unreachable, 0), 0u) << *out.message;
        } else {
            EXPECT_EQ(out.message, Text(request.unreachable));
        }
        EXPECT_EQ(out.code, request.unreachableCode);
        // Only the login shows the notice, with its own text.
        const auto alerts = ui::Application::shared().alerts();
        if (std::string(request.path) == "sdk/login.php") {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title(), Text("无法连接服务器"));
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
}

TEST_F(BadAnswersTest, LogoutNoticeOutlivesAnyAnswer) {
    // It has no callbacks: each answer only ends its request.
    auto bodies = undecodableBodies("a");
    bodies.emplace_back("list", foundation::toString(DecodeGzipBase64::codingJSON(json::array({"1"})).value()));
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        DevServer::shared().reset();
        DevServer::shared().forceRawAnswer("sdk/logout.php", body);
        LonginOutSendToService();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; }, 20));
        EXPECT_EQ(DevServer::shared().requests().size(), 1u);
    }
}
