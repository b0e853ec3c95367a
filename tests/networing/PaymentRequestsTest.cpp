// The payment requests against the devserver: the fields they send, their
// success and failure roads with their exact texts.
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "sdk/NetWoring/KVPayAPI.h"
#include "tests/networing/DevServerFixture.h"

using foundation::RunLoop;
using nlohmann::json;
using testsupport::DevServer;
using Text = std::optional<std::string>;

namespace {

// What one request handed to its callbacks.
template <typename Value>
struct Outcome {
    // Both callbacks count here, so waitForOneCall sees a request that reports success and failure
    // as two calls.
    int calls = 0;
    std::optional<Value> value;
    // Tells a failure without a message from no failure at all, since message is absent in both.
    bool failed = false;
    Text message, code;

    // The callbacks built here hold a pointer to this Outcome. It must stay where it is and
    // outlive the request, which is why a test waits for the call before the Outcome leaves its
    // scope.
    std::function<void(Value)> success() {
        return [this](Value v) {
            ++calls;
            value = std::move(v);
        };
    }
    KVMessageBlock failure() {
        return [this](const Text& m) {
            ++calls;
            failed = true;
            message = m;
        };
    }
    KVMessageCodeBlock failureWithCode() {
        return [this](const Text& m, const Text& c) {
            ++calls;
            failed = true;
            message = m;
            code = c;
        };
    }
};

// Adds an account with a balance of 100 to the devserver and puts its name and a server id into
// the session store, from which the requests take values that are not arguments. The base SetUp
// has to run first, because it resets both the devserver and the store.
class PaymentRequestsTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        DevServer::shared().setState({{"accounts", {{{"name", "player01"}, {"password", "pw"}, {"balance", 100}}}}});
        ShareVale::sharedInstance()->setUserName("player01");
        ShareVale::sharedInstance()->setServiceID("s1");
    }
};

}  // namespace

TEST_F(PaymentRequestsTest, AlipayOrderRegistration) {
    Outcome<std::shared_ptr<NotifyServer>> out;
    sendSelfSERVERPayMoney(std::string("6"), std::string("r1"), std::string("s1"), std::string("ORDER-1"),
                           std::string("描述"), std::string("礼包"), std::string("ext"), out.success(),
                           out.failure());
    waitForOneCall(out.calls);
    // A fatal failure inside waitForOneCall leaves only that helper, not the test, so the value is
    // checked before it is read.
    ASSERT_TRUE(out.value);
    EXPECT_EQ((*out.value)->mesage(), Text("下单成功"));
    // Not all fields are arguments of the call: c is the user name that the fixture stored, and a,
    // os, f, j and k are filled in by the request itself.
    EXPECT_EQ(onlyRequestFields("sdk/alipay/alipay.php"),
              json({{"a", "zfb"}, {"b", "6"}, {"c", "player01"}, {"os", "ios"}, {"d", "r1"}, {"e", "s1"}, {"f", "41"},
                    {"g", "ORDER-1"}, {"h", "描述"}, {"j", "1001"}, {"k", "1001"}, {"l", "礼包"}, {"n", "ext"}}));

    struct Case {
        const char* name;
        const char* fault;
        // Only the start of the message is compared, because the transport's error text goes on
        // with details. Absent means that the failure callback must run without a message.
        Text messageStart;
    };
    // The first case needs no fault: it sends ORDER-1 again, which the request above has already
    // registered. It therefore depends on the devserver keeping its state between the two.
    const Case cases[] = {
        {"duplicate order", nullptr, "订单号重复"},
        {"not reachable", "refuse", "Error Domain=NSURLErrorDomain Code=-100"},
        {"answer not decodable", "not_codec", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set right before the request that should meet it, after the registration above went
        // through undisturbed.
        if (c.fault) DevServer::shared().setFault(c.fault);
        Outcome<std::shared_ptr<NotifyServer>> failed;
        sendSelfSERVERPayMoney(std::string("6"), std::string("r1"), std::string("s1"), std::string("ORDER-1"),
                               std::nullopt, std::nullopt, std::nullopt, failed.success(), failed.failure());
        waitForOneCall(failed.calls);
        ASSERT_TRUE(failed.failed);
        if (!c.messageStart) {
            EXPECT_FALSE(failed.message);
        } else {
            ASSERT_TRUE(failed.message);
            EXPECT_EQ(failed.message->rfind(*c.messageStart, 0), 0u) << *failed.message;
        }
    }
}

TEST_F(PaymentRequestsTest, Balance) {
    Outcome<std::shared_ptr<GetMyRRResult>> out;
    GetMyRRMoneyWithsuccess(out.success(), out.failure());
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.value);
    // The account's balance is the number 100, but the result hands it over as text.
    EXPECT_EQ((*out.value)->RB(), Text("100"));
    EXPECT_EQ(onlyRequestFields("sdk/mzbpay/getMZB.php"), json({{"a", "1001"}, {"b", "player01"}}));

    // The request reads the user name from the store when it is made, so changing it here is
    // enough to ask for an account that the devserver does not have.
    ShareVale::sharedInstance()->setUserName("nobody");
    Outcome<std::shared_ptr<GetMyRRResult>> unknown;
    GetMyRRMoneyWithsuccess(unknown.success(), unknown.failure());
    waitForOneCall(unknown.calls);
    EXPECT_EQ(unknown.message, Text("用户不存在"));

    // The connection closes in the middle of the answer. The balance request reports this with its
    // fixed text, whereas the Alipay request above hands on the transport's own error text.
    DevServer::shared().setFault("close_mid_body");
    Outcome<std::shared_ptr<GetMyRRResult>> cut;
    GetMyRRMoneyWithsuccess(cut.success(), cut.failure());
    waitForOneCall(cut.calls);
    EXPECT_EQ(cut.message, Text("无法连接服务器"));
}

TEST_F(PaymentRequestsTest, PlatformCurrencyPayment) {
    Outcome<std::shared_ptr<MZbPay>> out;
    rrPayWithPayMoney(std::string("30"), std::string("礼包"), std::string("描述"), std::string("ext"),
                      std::string("r1"), out.success(), out.failureWithCode());
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.value);
    EXPECT_EQ((*out.value)->mesage(), Text("支付成功"));
    EXPECT_TRUE((*out.value)->orderID());
    EXPECT_EQ(onlyRequestFields("sdk/mzbpay/mzbnew.php"),
              json({{"a", "ptb"}, {"b", "30"}, {"d", "1001"}, {"e", "1001"}, {"os", "ios"}, {"f", "player01"},
                    {"g", "r1"}, {"h", "s1"}, {"j", "41"}, {"k", "礼包"}, {"l", "描述"}, {"m", "ext"}}));
    // 100 less the 30 just paid. The cases below start from this 70.
    EXPECT_EQ(DevServer::shared().state()["accounts"][0]["balance"], 70);

    struct Case {
        const char* name;
        // When present, this replaces the devserver's own answer, which allows statuses that it
        // would not give by itself.
        std::optional<json> forced;
        const char* fault;
        std::string amount;
        Text message, code;
    };
    // 500 is more than the 70 left, so the first refusal is the devserver's own; the others ask
    // for 1, which the balance covers, so they fail only by the forced answer or the fault. B and
    // C show which field the message came from: b for status -9, c otherwise. The status is handed
    // on as the code, in text form even if it came as a number. An unreachable server gives the
    // code 501, an undecodable answer neither message nor code.
    const Case cases[] = {
        {"balance too low", std::nullopt, nullptr, "500", "平台币余额不足", "-9"},
        {"status -9 takes b", json{{"a", "-9"}, {"b", "B"}, {"c", "C"}}, nullptr, "1", "B", "-9"},
        {"other status takes c", json{{"a", "0"}, {"b", "B"}, {"c", "C"}}, nullptr, "1", "C", "0"},
        {"status as a number", json{{"a", 0}, {"b", "B"}, {"c", "C"}}, nullptr, "1", "C", "0"},
        {"not reachable", std::nullopt, "refuse", "1", "无法连接服务器", "501"},
        {"answer not decodable", std::nullopt, "bad_gzip", "1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two are independent: a case sets a forced answer, a fault or neither, and what is
        // absent leaves the devserver's behaviour alone.
        if (c.forced) DevServer::shared().forceAnswer("sdk/mzbpay/mzbnew.php", *c.forced);
        if (c.fault) DevServer::shared().setFault(c.fault);
        Outcome<std::shared_ptr<MZbPay>> failed;
        rrPayWithPayMoney(c.amount, std::nullopt, std::nullopt, std::nullopt, std::nullopt, failed.success(),
                          failed.failureWithCode());
        waitForOneCall(failed.calls);
        EXPECT_TRUE(failed.failed);
        EXPECT_EQ(failed.message, c.message);
        EXPECT_EQ(failed.code, c.code);
    }
}

TEST_F(PaymentRequestsTest, ServiceContactsAndStatusOnlyAsTheTextOne) {
    Outcome<std::shared_ptr<HelpQQAndTel>> out;
    GetServiceQQAndPhonesuccess(out.success(), out.failure());
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.value);
    EXPECT_EQ((*out.value)->QQ(), Text("800000001"));
    EXPECT_EQ((*out.value)->TEL(), Text("400-800-0000"));
    EXPECT_EQ(onlyRequestFields("sdk/searchUserBuImeil.php"), json({{"a", "1001"}}));

    // Values that a lenient comparison could take for "1": with a blank, with a leading zero, as a
    // number or as a boolean. Each must lead to the failure callback with the answer's msg.
    for (const json& status : {json(" 1"), json("01"), json("true"), json(1), json(true), json::object()}) {
        SCOPED_TRACE(status.dump());
        DevServer::shared().forceAnswer("sdk/searchUserBuImeil.php",
                                        {{"code", status}, {"msg", "状态不对"}, {"data", json::array()}});
        Outcome<std::shared_ptr<HelpQQAndTel>> failed;
        GetServiceQQAndPhonesuccess(failed.success(), failed.failure());
        waitForOneCall(failed.calls);
        EXPECT_TRUE(failed.failed);
        EXPECT_EQ(failed.message, Text("状态不对"));
    }
}

TEST_F(PaymentRequestsTest, QuickPayPageSendsAbsentStoreValuesAsEmpty) {
    // The quick pay page is asked for on the same path as the service contacts, and the
    // devserver's own answer there has the contacts' shape, so a fitting answer has to be forced.
    DevServer::shared().forceAnswer("sdk/searchUserBuImeil.php", {{"a", "1"}, {"b", "http://pay/x"}, {"d", "o9"}});
    Outcome<std::shared_ptr<QuickPay>> out;
    getQuickPayHtmlUrlWithPrice(std::string("6"), std::string("payer"), std::string("礼包"), std::nullopt,
                                std::string("ext"), out.success(), out.failure());
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.value);
    EXPECT_EQ((*out.value)->url(), Text("http://pay/x"));
    EXPECT_EQ((*out.value)->orderID(), Text("o9"));
    // Absent values are sent as empty text, not left out: l is the argument passed as nullopt, and
    // d is empty though no argument was meant for it. c and f come from the store that the fixture
    // filled.
    EXPECT_EQ(onlyRequestFields("sdk/searchUserBuImeil.php"),
              json({{"b", "6"}, {"c", "player01"}, {"d", ""}, {"e", "1001"}, {"f", "s1"}, {"g", "41"},
                    {"h", "1001"}, {"j", "payer"}, {"k", "礼包"}, {"l", ""}, {"m", "3"}, {"n", "ext"}}));

    // The real server answers this path in the contacts' shape: no "a".
    Outcome<std::shared_ptr<QuickPay>> failed;
    getQuickPayHtmlUrlWithPrice(std::string("6"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                failed.success(), failed.failure());
    waitForOneCall(failed.calls);
    EXPECT_TRUE(failed.failed);
    // Without a status the answer counts as a failure, and the message is absent, not empty.
    EXPECT_FALSE(failed.message);
}

TEST_F(PaymentRequestsTest, ChargeRecords) {
    // o1 and o2 carry no status and are listed; o3 has status 0 and must not appear. The two
    // listed orders are stored oldest first, so the expected order shows that the answer is sorted
    // and not just copied.
    DevServer::shared().setState(
        {{"charges",
          {{{"orderID", "o1"}, {"name", "player01"}, {"amount", "6"}, {"paytype", "zfb"}, {"create_time", 1700000000}},
           {{"orderID", "o2"}, {"name", "player01"}, {"amount", "30"}, {"paytype", "ptb"}, {"create_time", 1700000100}},
           {{"orderID", "o3"}, {"name", "player01"}, {"amount", "1"}, {"status", 0}}}}});
    Outcome<std::shared_ptr<OrderRecords>> out;
    payRecordsWithStatus(std::string("1"), std::string("0"), out.success(), out.failure());
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.value);
    const auto& records = (*out.value)->dataArray();
    ASSERT_TRUE(records);
    // Two out of three: o3 is left out. The exact size also makes the at() calls below valid.
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(records->at(0)->orderID(), Text("o2"));  // newest first
    EXPECT_EQ(records->at(0)->Paytype(), Text("ptb"));
    // The time was stored as a number and arrives as text; of the formatted time, only its
    // presence is checked.
    EXPECT_EQ(records->at(0)->creatSinceTime(), Text("1700000100"));
    EXPECT_TRUE(records->at(0)->creatTime());
    EXPECT_EQ(records->at(1)->amount(), Text("6"));
    EXPECT_EQ(onlyRequestFields("sdk/payRecords_page.php"),
              json({{"a", "player01"}, {"b", "1001"}, {"c", "1"}, {"d", "0"}}));

    // With no user name in the store the request is still sent, and the refusal arrives through
    // the failure callback.
    ShareVale::sharedInstance()->setUserName(std::nullopt);
    Outcome<std::shared_ptr<OrderRecords>> failed;
    payRecordsWithStatus(std::string("1"), std::string("0"), failed.success(), failed.failure());
    waitForOneCall(failed.calls);
    EXPECT_EQ(failed.message, Text("用户不存在"));
}

TEST_F(PaymentRequestsTest, GameDetailHandsOverDataAsItIs) {
    Outcome<json> out;
    getGameDetailInfosuccess(out.success(), out.failure());
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.value);
    EXPECT_EQ((*out.value)["f"], "本地游戏");
    EXPECT_EQ(onlyRequestFields("sdk/getGameDetail.php"), json({{"a", "1001"}, {"b", "41"}}));

    // The data field is handed over whatever its type, so a list and a plain text must arrive
    // unchanged, just like the object above. A caller has to check the type itself.
    for (const json& data : {json::array({1, 2}), json("text")}) {
        DevServer::shared().forceAnswer("sdk/getGameDetail.php", {{"code", "1"}, {"data", data}});
        Outcome<json> forced;
        getGameDetailInfosuccess(forced.success(), forced.failure());
        waitForOneCall(forced.calls);
        EXPECT_EQ(forced.value, data);
    }
}

TEST_F(PaymentRequestsTest, PayWaysHandOverTheFirstAlipayEntryOnly) {
    foundation::LogCapture capture;
    Outcome<Text> out;
    GetPayWayssuccess(out.success(), out.failure());
    waitForOneCall(out.calls);
    // Two levels: the outer optional says that success was called, the inner one that it was given
    // a text.
    ASSERT_TRUE(out.value && *out.value);
    // The text handed over is itself a JSON document and needs a second parse.
    const json merchant = json::parse(**out.value);
    EXPECT_EQ(merchant["DEFAULT_PARTNER"], "2088000000000001");
    const std::string key = merchant["PRIVATE"];
    // Keeps the search below meaningful: an empty key would be found in any line, and a short one
    // could match by chance.
    ASSERT_GT(key.size(), 100u);
    EXPECT_EQ(onlyRequestFields("sdk/getPayWay.php"), json({{"a", "1001"}, {"b", "41"}}));
    const auto lines = capture.allLines();
    // Shows that the capture did record this request, so the key's absence from the lines is not
    // owed to an empty log.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "number===3"), lines.end());
    // Looks for the first 40 characters only, so a line with a shortened key is found too.
    for (const auto& line : lines) EXPECT_EQ(line.find(key.substr(0, 40)), std::string::npos) << line;

    struct Case {
        const char* name;
        json answer;
        // Present: the text that success must receive. Absent: the request must fail with the
        // message below.
        Text merchantSettings;  // else: the failure text
        Text message;
    };
    // An entry counts when its a is 2, as text or as a number, unlike the status, which must be
    // the text "1". The first such entry wins. No such entry, no data or data of another shape all
    // give the same fixed message, while a refusal gives the server's msg. In the braces, {{"a",
    // "2"}} becomes an object, because its only element is a pair that starts with a string,
    // whereas {2, "2"} becomes a list.
    const Case cases[] = {
        {"two Alipay entries", {{"code", "1"}, {"data", {{{"a", "2"}, {"d", "first"}}, {{"a", "2"}, {"d", "second"}}}}},
         "first", std::nullopt},
        {"type 2 as a number", {{"code", "1"}, {"data", {{{"a", "1"}, {"d", "x"}}, {{"a", 2}, {"d", "num"}}}}},
         "num", std::nullopt},
        {"types 1 and 3 only", {{"code", "1"}, {"data", {{{"a", "1"}, {"d", "x"}}, {{"a", "3"}, {"d", "y"}}}}},
         std::nullopt, "支付宝信息错误"},
        {"no data", {{"code", "1"}}, std::nullopt, "支付宝信息错误"},
        {"data not a list", {{"code", "1"}, {"data", {{"a", "2"}}}}, std::nullopt, "支付宝信息错误"},
        {"entries not objects", {{"code", "1"}, {"data", {2, "2"}}}, std::nullopt, "支付宝信息错误"},
        {"refused", {{"code", "0"}, {"msg", "应用未开通"}}, std::nullopt, "应用未开通"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevServer::shared().forceAnswer("sdk/getPayWay.php", c.answer);
        Outcome<Text> forced;
        GetPayWayssuccess(forced.success(), forced.failure());
        waitForOneCall(forced.calls);
        if (c.merchantSettings) {
            // Wrapped once more so that both sides have two levels: success must have been called,
            // and with this text.
            EXPECT_EQ(forced.value, std::optional<Text>(c.merchantSettings));
        } else {
            EXPECT_TRUE(forced.failed);
            EXPECT_EQ(forced.message, c.message);
        }
    }
}

TEST_F(PaymentRequestsTest, WalletParameters) {
    Outcome<std::shared_ptr<WeiXinInfo>> wechat;
    getWeiXinPayInfoWithPaytype(std::string("wx"), std::string("6"), std::string("player01"), std::string("r1"),
                                std::string("s1"), std::string("41"), std::string("ios"), std::string("xx"),
                                std::string("1001"), std::string("1001"), std::string("礼包"), std::string("ext"),
                                wechat.success(), wechat.failure());
    waitForOneCall(wechat.calls);
    ASSERT_TRUE(wechat.value);
    const auto& info = *wechat.value;
    EXPECT_EQ(info->appid(), Text("wxd0qx1um0de7a9b01"));
    EXPECT_EQ(info->package(), Text("Sign=WXPay"));
    ASSERT_TRUE(info->timestamp());
    // Finding no character outside 0 to 9 means that the timestamp consists of digits only.
    EXPECT_EQ(info->timestamp()->find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(onlyRequestFields("sdk/wxpay_v2/wxpay.php"),
              json({{"a", "wx"}, {"b", "6"}, {"c", "player01"}, {"d", "r1"}, {"e", "s1"}, {"f", "41"},
                    {"os", "ios"}, {"h", "xx"}, {"j", "1001"}, {"k", "1001"}, {"l", "礼包"}, {"n", "ext"}}));

    // Clears the recorded WeChat request; onlyRequestFields below accepts exactly one.
    DevServer::shared().reset();
    Outcome<std::shared_ptr<QQPayInfo>> qq;
    getQQWalletPayInfoWithPaytype(std::string("qq"), std::string("6"), std::string("player01"), std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, qq.success(), qq.failure());
    waitForOneCall(qq.calls);
    ASSERT_TRUE(qq.value);
    EXPECT_EQ((*qq.value)->appId(), Text("1105000001"));
    EXPECT_EQ((*qq.value)->sigType(), Text("HMAC-SHA1"));
    // The absent argument is sent as empty text. A field left out would read as null here and fail
    // the comparison.
    EXPECT_EQ(onlyRequestFields("sdk/qqpay/qqpay.php")["os"], "");

    for (const char* fault : {"refuse", "stall"}) {
        SCOPED_TRACE(fault);
        // The clock is switched before the request starts, so that its timeout is counted on the
        // manual clock and the test need not wait for it.
        if (std::string(fault) == "stall") RunLoop::main().useManualClock();
        DevServer::shared().setFault(fault);
        Outcome<std::shared_ptr<QQPayInfo>> failed;
        getQQWalletPayInfoWithPaytype(std::string("qq"), std::string("6"), std::string("player01"), std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, failed.success(), failed.failure());
        if (std::string(fault) == "stall") {
            // Waits until the stalled request has reached the devserver, and only then moves the
            // clock past the timeout. The count of one is reliable because the reset at the end of
            // the previous round emptied the list.
            ASSERT_TRUE(RunLoop::main().runUntil([] { return DevServer::shared().requests().size() == 1; }, 10));
            RunLoop::main().advance(10.5);
        }
        waitForOneCall(failed.calls);
        EXPECT_EQ(failed.message, Text("无法连接服务器"));
        // Takes away the fault and the recorded requests, so that neither the next round nor the
        // refused payment below meets them.
        DevServer::shared().reset();
    }

    // The server is reachable and answers, so the failure carries its msg and not the fixed
    // connection text of the two faults.
    DevServer::shared().forceAnswer("sdk/wxpay_v2/wxpay.php", {{"code", "0"}, {"msg", "金额错误"}});
    Outcome<std::shared_ptr<WeiXinInfo>> refused;
    getWeiXinPayInfoWithPaytype(std::string("wx"), std::string("-1"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, refused.success(), refused.failure());
    waitForOneCall(refused.calls);
    EXPECT_EQ(refused.message, Text("金额错误"));
}

TEST_F(PaymentRequestsTest, OperationsWithoutARequestCallNothing) {
    int calls = 0;
    // Both callbacks raise the same counter, so a call on either road would show.
    getGiffCodeForInfoid(std::string("7"), [&](const json&) { ++calls; }, [&](const Text&) { ++calls; });
    GetGamePresentHtmlsuccess([&](const json&) { ++calls; }, [&](const Text&) { ++calls; });
    // Gives a callback that was only queued the chance to run; without this a late call would go
    // unnoticed.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(NetWorkManager::sharedInstance()->requestsInFlight(), 0u);
    EXPECT_TRUE(DevServer::shared().requests().empty());
}
