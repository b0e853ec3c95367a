// The response models: which answer key lands in which property.
#include <gtest/gtest.h>

#include "sdk/NetWoring/Model/GameDetail.h"
#include "sdk/NetWoring/Model/GetMyRRResult.h"
#include "sdk/NetWoring/Model/HelpQQAndTel.h"
#include "sdk/NetWoring/Model/LoginOut.h"
#include "sdk/NetWoring/Model/LoginResult.h"
#include "sdk/NetWoring/Model/MZbPay.h"
#include "sdk/NetWoring/Model/NotifyServer.h"
#include "sdk/NetWoring/Model/OrderRecords.h"
#include "sdk/NetWoring/Model/PayWay.h"
#include "sdk/NetWoring/Model/QQPayInfo.h"
#include "sdk/NetWoring/Model/QuickPay.h"
#include "sdk/NetWoring/Model/RegisterResult.h"
#include "sdk/NetWoring/Model/VersionInfo.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"

using nlohmann::json;
using Text = std::optional<std::string>;

TEST(ResponseModels, LoginAndRegistrationReadTheirOwnLetters) {
    // A different value under each letter, so a property wired to the wrong letter shows up. Both
    // models read this one answer, yet the letters shift after "c": "d" is the sign of a login but
    // the message of a registration.
    const json answer = {{"a", "1"}, {"b", "name"}, {"c", "pw"}, {"d", "D"}, {"e", "E"}, {"f", "F"}, {"g", "G"}};
    auto login = LoginResult::responseWithDic(answer);
    EXPECT_EQ(login->code(), Text("1"));
    EXPECT_EQ(login->userName(), Text("name"));
    EXPECT_EQ(login->urserPwd(), Text("pw"));
    EXPECT_EQ(login->sign(), Text("D"));
    EXPECT_EQ(login->sinceTime(), Text("E"));
    EXPECT_EQ(login->mesage(), Text("G"));

    auto registration = RegisterResult::responseWithDic(answer);
    EXPECT_EQ(registration->userName(), Text("name"));
    EXPECT_EQ(registration->urserPwd(), Text("pw"));
    EXPECT_EQ(registration->mesage(), Text("D"));
    EXPECT_EQ(registration->sign(), Text("E"));
    EXPECT_EQ(registration->sinceTime(), Text("F"));

    // A missing key gives an absent value, not an empty text.
    EXPECT_FALSE(LoginResult::responseWithDic({{"a", "1"}})->mesage());
}

TEST(ResponseModels, TopLevelLetterModels) {
    // "b" changes its meaning with the model: balance, order ID, URL or, for the logout, the
    // message. The other three models take their message from "c".
    const json answer = {{"a", "1"}, {"b", "B"}, {"c", "C"}, {"d", "D"}};
    auto balance = GetMyRRResult::responseWithDic(answer);
    EXPECT_EQ(balance->RB(), Text("B"));
    EXPECT_EQ(balance->mesage(), Text("C"));
    auto pay = MZbPay::responseWithDic(answer);
    EXPECT_EQ(pay->orderID(), Text("B"));
    EXPECT_EQ(pay->mesage(), Text("C"));
    auto quick = QuickPay::responseWithDic(answer);
    EXPECT_EQ(quick->url(), Text("B"));
    EXPECT_EQ(quick->mesage(), Text("C"));
    EXPECT_EQ(quick->orderID(), Text("D"));
    auto logout = LoginOut::responseWithDic(answer);
    EXPECT_EQ(logout->code(), Text("1"));
    EXPECT_EQ(logout->mesage(), Text("B"));
}

TEST(ResponseModels, ContactsComeFromTheLastEntryAndLeaveCodeEmpty) {
    // Both entries carry "a" and "b" with different values, so taking the first entry instead of
    // the last would give "tel1" and "qq1".
    auto contacts = HelpQQAndTel::responseWithDic(
        {{"code", "1"},
         {"data", {{{"a", "tel1"}, {"b", "qq1"}}, {{"a", "tel2"}, {"b", "qq2"}, {"c", "10"}, {"d", "msg"}, {"e", "1"}}}}});
    EXPECT_EQ(contacts->TEL(), Text("tel2"));
    EXPECT_EQ(contacts->QQ(), Text("qq2"));
    EXPECT_EQ(contacts->mzbRate(), Text("10"));
    EXPECT_EQ(contacts->mesage(), Text("msg"));
    EXPECT_EQ(contacts->libaoShow(), Text("1"));
    // The answer does hold "code", but this model does not pass it on, so success cannot be judged
    // from code() here.
    EXPECT_FALSE(contacts->code());

    // An empty list, an object, a text and a list of numbers: none offers a last entry that is an
    // object, and the contacts must then stay absent without a failure.
    for (const json& data : {json::array(), json::object(), json("text"), json::array({1, 2})}) {
        auto empty = HelpQQAndTel::responseWithDic({{"code", "1"}, {"data", data}});
        EXPECT_FALSE(empty->QQ());
        EXPECT_FALSE(empty->TEL());
    }
}

TEST(ResponseModels, RecordsKeepListOrderAndTellEmptyFromAbsent) {
    // The two records differ in every shared key, which lets the checks below prove the order. The
    // second one also lacks its two time keys and must still be kept.
    auto records = OrderRecords::responseWithDic(
        {{"code", "1"},
         {"msg", "ok"},
         {"data",
          {{{"a", "o1"}, {"b", "6"}, {"paytype", "zfb"}, {"create_time", "1700000000"}, {"d", "2023-11-14"}},
           {{"a", "o2"}, {"b", "30"}, {"paytype", "ptb"}}}}});
    // The ASSERTs guard the accesses that follow: first the optional list, then the index.
    ASSERT_TRUE(records->dataArray());
    ASSERT_EQ(records->dataArray()->size(), 2u);
    const auto& first = records->dataArray()->at(0);
    EXPECT_EQ(first->orderID(), Text("o1"));
    EXPECT_EQ(first->amount(), Text("6"));
    EXPECT_EQ(first->Paytype(), Text("zfb"));
    EXPECT_EQ(first->creatSinceTime(), Text("1700000000"));
    EXPECT_EQ(first->creatTime(), Text("2023-11-14"));
    // A record has the same dataArray() accessor as the list that holds it, but nothing fills it
    // here.
    EXPECT_FALSE(first->dataArray());
    EXPECT_EQ(records->dataArray()->at(1)->orderID(), Text("o2"));
    // The "code" and "msg" of the answer are not carried over, so both stay absent although the
    // answer has them.
    EXPECT_FALSE(records->code());
    EXPECT_FALSE(records->mesage());

    // Three cases to keep apart: an empty list is present with no records, while a missing "data"
    // and a "data" that is an object both leave the list absent.
    auto empty = OrderRecords::responseWithDic({{"data", json::array()}});
    ASSERT_TRUE(empty->dataArray());
    EXPECT_TRUE(empty->dataArray()->empty());
    EXPECT_FALSE(OrderRecords::responseWithDic({{"code", "1"}})->dataArray());
    EXPECT_FALSE(OrderRecords::responseWithDic({{"data", json::object()}})->dataArray());
}

TEST(ResponseModels, PayWaysAreNeverAbsent) {
    // The top level uses "code" and "msg", whereas an entry uses "a" and "b" for the same two
    // properties. The number 5 stands in as a malformed entry.
    auto ways = PayWay::responseWithDic({{"code", "1"}, {"msg", "ok"}, {"data", {{{"a", "2"}, {"b", "支付宝"}}, 5}}});
    EXPECT_EQ(ways->code(), Text("1"));
    EXPECT_EQ(ways->mesage(), Text("ok"));
    // The malformed entry keeps its place, so the size is 2 and positions still match those in the
    // answer.
    ASSERT_EQ(ways->data().size(), 2u);
    EXPECT_EQ(ways->data()[0]->code(), Text("2"));
    EXPECT_EQ(ways->data()[0]->mesage(), Text("支付宝"));
    EXPECT_FALSE(ways->data()[1]->code());  // an entry that is no object fills nothing
    // data() is a plain list and not an optional one, so a missing "data" reads as empty.
    // OrderRecords tells these two cases apart.
    EXPECT_TRUE(PayWay::responseWithDic({{"code", "1"}})->data().empty());
}

TEST(ResponseModels, DataObjectModels) {
    // Key "b" occurs at both levels with different texts. The message has to be the inner one,
    // which "top" would expose if the outer were read.
    auto notify = NotifyServer::responseWithDic({{"a", "1"}, {"b", "top"}, {"data", {{"b", "下单成功"}}}});
    EXPECT_EQ(notify->mesage(), Text("下单成功"));
    // messge() is a separate accessor from mesage() and stays absent even when the message is
    // filled.
    EXPECT_FALSE(notify->messge());

    auto detail = GameDetail::responseWithDic({{"data", {{"a", "icon"}, {"b", "desc"}, {"e", "down"}, {"f", "name"}}}});
    EXPECT_EQ(detail->iconURL(), Text("icon"));
    EXPECT_EQ(detail->desc(), Text("desc"));
    EXPECT_EQ(detail->downLoadURL(), Text("down"));
    EXPECT_EQ(detail->gameName(), Text("name"));

    // These keys are whole words and not letters, and they are matched with their exact capitals.
    auto qq = QQPayInfo::responseWithDic({{"data",
                                           {{"appId", "1"}, {"bargainorId", "2"}, {"nonce", "3"}, {"pubAcc", "4"},
                                            {"sig", "5"}, {"sigType", "6"}, {"timeStamp", "7"}, {"tokenId", "8"}}}});
    EXPECT_EQ(qq->appId(), Text("1"));
    EXPECT_EQ(qq->sigType(), Text("6"));
    EXPECT_EQ(qq->timeStamp(), Text("7"));
    EXPECT_EQ(qq->tokenId(), Text("8"));

    // A "data" that is no object leaves every property empty.
    EXPECT_FALSE(GameDetail::responseWithDic({{"data", json::array({1})}})->iconURL());
}

TEST(ResponseModels, WeChatTimestampIsAlwaysText) {
    struct Case {
        json timestamp;
        Text expected;
    };
    // A number, a text and a float must give the same digits. The float 1700000123.0 has to lose
    // its ".0", and null becomes absent instead of the text "null".
    for (const auto& c : {Case{1700000123, "1700000123"}, Case{"1700000123", "1700000123"},
                          Case{1700000123.0, "1700000123"}, Case{nullptr, std::nullopt}}) {
        auto info = WeiXinInfo::responseWithDic(
            {{"data", {{"appid", "wx1"}, {"noncestr", "n"}, {"package", "Sign=WXPay"}, {"partnerid", "p"},
                       {"prepayid", "pp"}, {"sign", "S"}, {"timestamp", c.timestamp}}}});
        EXPECT_EQ(info->timestamp(), c.expected);
        EXPECT_EQ(info->appid(), Text("wx1"));
        EXPECT_EQ(info->package(), Text("Sign=WXPay"));
        EXPECT_EQ(info->prepayid(), Text("pp"));
    }
}

TEST(ResponseModels, VersionFactoryAndBase) {
    struct Case {
        json data;
        bool needUpdate;
    };
    // Only the text "0" under "b" means that no update is needed. The number 0 and a missing "b"
    // both count as needing one, so a change that compares converted text would alter the third
    // case.
    for (const auto& c : {Case{{{"b", "0"}}, false}, Case{{{"b", "1"}}, true}, Case{{{"b", 0}}, true}, Case{json::object(), true}}) {
        auto info = VersionInfo::responseWithDic({{"data", c.data}});
        EXPECT_EQ(info->isNeedUpdate(), c.needUpdate) << c.data.dump();
        // None of these answers makes the update a forced one, whatever isNeedUpdate() says.
        EXPECT_FALSE(info->isForce());
    }
    auto full = VersionInfo::responseWithDic({{"data", {{"b", "1"}, {"c", "http://u"}, {"d", "2.0"}}}});
    EXPECT_EQ(full->upUrl(), Text("http://u"));
    EXPECT_EQ(full->gameVersion(), Text("2.0"));

    // The base class fills neither property from "a", "code" or "mesage". Reading keys is left to
    // the derived models, each with its own letters.
    auto base = KVBASEResponse::responseWithDic({{"a", "1"}, {"code", "1"}, {"mesage", "x"}});
    EXPECT_FALSE(base->code());
    EXPECT_FALSE(base->mesage());
}

TEST(ResponseModels, NonTextValuesAreHeldAsText) {
    // Each value has a type other than text: true becomes "1" and not "true", null becomes absent,
    // and a list becomes its compact JSON, [1,"x"].
    auto login = LoginResult::responseWithDic({{"a", 1}, {"b", true}, {"c", nullptr}, {"d", json::array({1, "x"})}, {"e", 2.5}});
    EXPECT_EQ(login->code(), Text("1"));
    EXPECT_EQ(login->userName(), Text("1"));
    EXPECT_FALSE(login->urserPwd());
    EXPECT_EQ(login->sign(), Text("[1,\"x\"]"));
    EXPECT_EQ(login->sinceTime(), Text("2.5"));
    // Answers that are no object fill nothing and never fail.
    EXPECT_FALSE(LoginResult::responseWithDic(json::array({"1"}))->code());
    // A default json is null, which must be accepted just like the list above.
    EXPECT_FALSE(LoginResult::responseWithDic(json())->code());
}
