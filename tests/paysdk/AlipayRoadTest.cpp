// The Alipay road from the driver through the client library to the stand-in
// Alipay app and back through the application's return URL, against the
// devserver as SDK server and merchant's server, on the manual clock.
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/services/OtherApps.h"
#include "platform/ui/Console.h"
#include "tests/paysdk/PayRoadFixture.h"

using namespace paytest;
using testsupport::DevServer;

namespace {

class AlipayRoadTest : public PayRoadTest {
protected:
    // An unpaid Alipay order of the devserver, filled into the driver.
    void prepareOrder(const std::string& sn, const std::string& money = "6.00",
                      const std::string& title = "60元宝") {
        // The server must know the order under the same number and amount as the driver. Status 0
        // is unpaid, and the tests read it back through orderNamed to see whether a payment took
        // effect.
        DevServer::shared().setState({{"charges",
                                       {{{"name", "payer"}, {"orderID", sn}, {"amount", money},
                                         {"paytype", "zfb"}, {"status", 0}}}}});
        auto plug = PayPlug::sharedInstance();
        plug->setSn(sn);
        plug->setProductTitle(title);
        plug->setProductPrice(money);
        plug->setPayWay(PayPlugWayAlipay);
    }

    // Returns before the outcome is known. The ID it gives is the one the later report carries,
    // which lets a test match the two.
    PayPlugPaymentID pay() { return PayPlug::sharedInstance()->doPay(recorder()); }

    bool waitForReports(std::size_t n) {
        // "At least n" ends the wait even if too many reports come; the tests check the exact
        // number afterwards.
        return waitUntil([&] { return reports_.size() >= n; });
    }

    // The merchant settings of the devserver with "PRIVATE" replaced (or left
    // out when absent).
    static nlohmann::json payWaysWithKey(const std::optional<std::string>& key) {
        // The settings travel as JSON text inside a JSON string, hence the dump() below. A key
        // that is absent and one that cannot be read are therefore both possible in an otherwise
        // well-formed answer.
        nlohmann::json merchant = {{"DEFAULT_PARTNER", "2088000000000001"},
                                   {"DEFAULT_SELLER", "dev-seller@qxlum.localhost"},
                                   {"URL_NOTIFY_URL", "http://qxsdk.localhost:1/sdk/alipay/notify.php"}};
        if (key) merchant["PRIVATE"] = *key;
        return {{"code", "1"}, {"msg", "ok"}, {"data", {{{"a", "2"}, {"d", merchant.dump()}}}}};
    }
};

TEST_F(AlipayRoadTest, PaidInTheAppTheOrderIsPaidOnceAndReportedOnce) {
    prepareOrder("QXA1");
    const auto payment = pay();
    ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("金额: ¥6.00") != nullptr; }));
    EXPECT_TRUE(ui::Input::findViewWithText("商品: 60元宝"));
    tapWhenShown("确认付款");
    ASSERT_TRUE(waitForReports(1));
    // Gives the loop one more second after the first report, so that a second report or notice
    // would have arrived before they are counted.
    foundation::RunLoop::main().advance(1);

    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].payWay, PayPlugWayAlipay);
    EXPECT_EQ(reports_[0].status, "支付成功");
    EXPECT_FALSE(reports_[0].error);
    EXPECT_EQ(reports_[0].payment, payment);
    EXPECT_EQ(topAlertTitle(), "支付宝支付成功");
    // The server's own record went from 0 to 1, so the payment is proven there and not just by
    // what the driver reports.
    EXPECT_EQ(orderNamed("QXA1")["status"], 1);
    auto got = notices();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["changed"], 1);

    // The return URL reached the application exactly as the app wrote it: the
    // scheme keeps its letter case.
    ASSERT_EQ(router_->received.size(), 1u);
    EXPECT_EQ(router_->received[0].rfind("QXAliPayScheme41://safepay/?", 0), 0u);
    // The returned answer must take its payment off the library's waiting list; an entry left
    // behind could be answered again.
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 0u);
    EXPECT_FALSE(apps_.alipay->screen());
}

TEST_F(AlipayRoadTest, CancelledOrRefusedInTheAppIsNeverPaid) {
    struct Case {
        const char* name;
        bool tamper;
        const char* button;
        std::string status;
        long code;
        std::string memo;
        std::string alert;
    };
    // The two failures are told apart in three places: a cancel gives status "1", code 6001 and an
    // alert that names the user, a refusal gives "2", 4000 and the general alert.
    const Case cases[] = {
        {"cancel", false, "取消", "1", 6001, "用户中途取消", "支付宝支付失败,用户取消支付"},
        {"tampered amount", true, "返回商户", "2", 4000, "签名验证失败", "支付宝支付失败"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        const std::string sn = "QXC" + std::to_string(++n);
        prepareOrder(sn);
        if (c.tamper) {
            // Something between the game and the app lowers the amount.
            auto app = apps_.alipay;
            // The new handler takes over the app's scheme and passes the changed URL on to it. It
            // captures `app` by value because it is called after this block has ended. It is not
            // put back, so a case added after this one would run through it too.
            ui::Application::shared().registerURLHandler("alipay", [app](const std::string& url) {
                std::string changed = url;
                // The order is still percent-encoded here, so the encoded form of total_fee="6.00"
                // is searched for. It is 22 characters long, 9 for the name, 3 for each of the
                // three escapes and 4 for the amount, and so is its replacement.
                auto at = changed.find("total_fee%3D%226.00%22");
                if (at != std::string::npos) changed.replace(at, 22, "total_fee%3D%220.01%22");
                return app->handleURL(changed);
            });
        }
        pay();
        tapWhenShown(c.button);
        ASSERT_TRUE(waitForReports(1));
        foundation::RunLoop::main().advance(1);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0].status, c.status);
        ASSERT_TRUE(reports_[0].error);
        EXPECT_EQ(reports_[0].error->code, c.code);
        EXPECT_EQ(reports_[0].error->errorInfo, c.memo);
        EXPECT_EQ(topAlertTitle(), c.alert);
        EXPECT_EQ(orderNamed(sn)["status"], 0);
        // Closes the alert, so that topAlertTitle() in the next case reads that case's own alert.
        ui::Input::pressAlertButton(0);
    }
    // Checked once after the loop, so it covers both cases: the merchant was told of neither
    // order.
    EXPECT_TRUE(notices().empty());
}

// Whatever the order writer writes, signed by the merchant, the Alipay app
// pays: a product name may hold '"', '&' and '='. The same order changed in
// one field, or without its signature, is refused.
TEST_F(AlipayRoadTest, AnOrderWhoseProductNameHoldsQuotesAmpersandsAndEqualsIsPaidAndTamperingIsRefused) {
    // The title holds what looks like a field of its own, total_fee="0.01". Code that simply split
    // the order at '&' or took the first total_fee it met would read a wrong amount.
    const std::string title = "金币\"&x=\"1\"&total_fee=\"0.01\" = 礼包&";
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;  // of the order string on its way to the app
        const char* button;
        std::string status;
        std::string memo;
        int paid;
    };
    // The lengths count bytes: 金币 is two characters of three bytes in UTF-8, so 6, and
    // total_fee="6.00" is 16. Searching for the amount 6.00 passes over the 0.01 in the title, and
    // searching for the signature from the end passes over anything similar before it. A null
    // change marks the one order that is to be paid.
    const Case cases[] = {
        {"as written", nullptr, "确认付款", "支付成功", "", 1},
        {"product name changed", [](std::string& order) { order.replace(order.find("金币"), 6, "银币"); },
         "返回商户", "2", "签名验证失败", 0},
        {"amount changed", [](std::string& order) { order.replace(order.find("total_fee=\"6.00\""), 16, "total_fee=\"0.01\""); },
         "返回商户", "2", "签名验证失败", 0},
        {"signature cut off", [](std::string& order) { order.erase(order.rfind("&sign=\"")); }, "返回商户", "2",
         "订单未签名", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        const std::string sn = "QXQ" + std::to_string(++n);
        prepareOrder(sn, "6.00", title);
        auto app = apps_.alipay;
        // Registered anew for each case, so every case replaces the handler of the one before.
        // `change` is copied into it because the handler is called later from the loop.
        ui::Application::shared().registerURLHandler("alipay", [app, change = c.change](const std::string& url) {
            if (!change) return app->handleURL(url);
            const auto query = url.find('?');
            // Unlike the test above, this decodes the query first, so the change works on the
            // plain order string. Encoding it again keeps the '&' and '=' in the title from being
            // taken for separators of the URL.
            auto fields = services::formDecode(url.substr(query + 1));
            change(fields["orderString"]);
            return app->handleURL(url.substr(0, query + 1) +
                                  services::formEncode({fields.begin(), fields.end()}));
        });
        pay();
        // Only the unchanged order must reach the payment screen, and it must show the title
        // whole, with its quotes and separators.
        if (!c.change) {
            ASSERT_TRUE(waitUntil([&] { return ui::Input::findViewWithText("商品: " + title) != nullptr; }));
            EXPECT_TRUE(ui::Input::findViewWithText("金额: ¥6.00"));
        }
        tapWhenShown(c.button);
        ASSERT_TRUE(waitForReports(1));
        foundation::RunLoop::main().advance(1);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0].status, c.status);
        // A missing error and an error without text both read as "", which is what the paid case
        // expects.
        EXPECT_EQ(reports_[0].error ? reports_[0].error->errorInfo.value_or("") : "", c.memo);
        EXPECT_EQ(orderNamed(sn)["status"], c.paid);
        ui::Input::pressAlertButton(0);
    }
    // One notice for four orders: only the one sent as written reached the merchant.
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(AlipayRoadTest, AnOrderThatCannotStartIsReportedOnceAsAFailure) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string status;
        std::string domain;
        long code;
        std::string info;
    };
    // Status "3" marks what goes wrong before the Alipay app is opened: no usable pay-way list, or
    // an order that cannot be signed. A missing app is found only when opening it, and gives "2"
    // with code 4000. That case removes the handler for good, so it has to stay last.
    const Case cases[] = {
        {"pay-way request fails", [] { DevServer::shared().setFault("refuse"); }, "3", "服务器错误", 3,
         "连接服务器失败"},
        {"pay-way list refused", [] { DevServer::shared().forceAnswer("sdk/getPayWay.php", {{"code", "0"}, {"msg", "维护中"}}); },
         "3", "服务器错误", 3, "连接服务器失败"},
        {"key that does not read", [] { DevServer::shared().forceAnswer("sdk/getPayWay.php", payWaysWithKey("bm90IGEga2V5")); },
         "3", "服务器错误", 3, "商户签名失败"},
        {"no key", [] { DevServer::shared().forceAnswer("sdk/getPayWay.php", payWaysWithKey(std::nullopt)); }, "3",
         "服务器错误", 3, "商户签名失败"},
        {"settings not JSON", [] {
             // The answer itself is valid JSON; only the settings text inside "d" is broken. It
             // ends like a missing key, as a failure to sign.
             DevServer::shared().forceAnswer("sdk/getPayWay.php",
                                             {{"code", "1"}, {"data", {{{"a", 2}, {"d", "{not json"}}}}});
         },
         "3", "服务器错误", 3, "商户签名失败"},
        {"no Alipay app", [] { ui::Application::shared().unregisterURLHandler("alipay"); }, "2", "支付失败", 4000,
         "未安装支付宝客户端"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        prepareOrder(std::string("QXF") + c.name);
        c.arrange();
        foundation::LogCapture log;
        pay();
        ASSERT_TRUE(waitForReports(1));
        foundation::RunLoop::main().advance(1);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0].status, c.status);
        ASSERT_TRUE(reports_[0].error);
        EXPECT_EQ(reports_[0].error->domain, c.domain);
        EXPECT_EQ(reports_[0].error->code, c.code);
        EXPECT_EQ(reports_[0].error->errorInfo, c.info);
        if (c.status == "3") {
            // When the payment stops before the app, the player must see no alert and no URL may
            // have been opened.
            EXPECT_FALSE(ui::Application::shared().topAlert());
            EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
        }
        while (ui::Application::shared().topAlert()) ui::Input::pressAlertButton(0);
    }
}

TEST_F(AlipayRoadTest, ALateResultIsTaggedWithItsOwnPayment) {
    prepareOrder("QXL1");
    const auto first = pay();
    ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("确认付款") != nullptr; }));

    // A second payment begins (QQ Wallet, which launches nothing) before the
    // player pays the first one in the Alipay app.
    auto plug = PayPlug::sharedInstance();
    // The change of pay way comes while the first payment is still open in the Alipay app. The
    // report of that payment must not pick up the new setting.
    plug->setPayWay(PayPlugWayQQWallet);
    std::vector<Report> second;
    const auto later = plug->doPay([&](unsigned long way, const std::string& status,
                                       const std::optional<PayPlugError>& error, PayPlugPaymentID payment) {
        second.push_back({way, status, error, payment});
    });
    EXPECT_NE(first, later);
    tapWhenShown("确认付款");
    ASSERT_TRUE(waitUntil([&] { return !second.empty(); }));
    foundation::RunLoop::main().advance(1);
    // The second doPay replaced the callback given to the first, so the first recorder stays empty
    // although its payment succeeded.
    EXPECT_TRUE(reports_.empty());  // the driver holds the latest callback only
    ASSERT_EQ(second.size(), 1u);
    // The report lands in the second callback but carries the first payment's ID and pay way. The
    // ID is how a caller can tell that it is not about its latest payment.
    EXPECT_EQ(second[0].payment, first);
    EXPECT_EQ(second[0].payWay, PayPlugWayAlipay);
    EXPECT_EQ(second[0].status, "支付成功");
}

TEST_F(AlipayRoadTest, AForgedOrRepeatedReturnURLReachesNoPayment) {
    prepareOrder("QXR1");
    pay();
    tapWhenShown("确认付款");
    ASSERT_TRUE(waitForReports(1));
    // Keeps the URL of a payment that is already settled, to hand the same answer in once more.
    const std::string returned = router_->received.at(0);
    // The same answer again, and an answer no order of this process waits for.
    int standby = 0;
    // No payment waits for this answer any longer, so it goes to the callback passed here and not
    // to the driver's.
    services::AlipaySDK::defaultService().processOrderWithPaymentResult(
        returned, [&](const nlohmann::json&) { ++standby; });
    // The result claims 9000 but names payment 99, which this process never started. It must not
    // add a report.
    ui::Application::shared().receiveOpenURL(
        "QXAliPayScheme41://safepay/?payID=99&result=%7B%22resultStatus%22%3A%229000%22%7D", std::nullopt);
    foundation::RunLoop::main().advance(1);
    EXPECT_EQ(reports_.size(), 1u);
    // Exactly one: the repeated answer came here, and the one for payment 99 did not.
    EXPECT_EQ(standby, 1);
    EXPECT_EQ(orderNamed("QXR1")["status"], 1);
    // A return URL written in other letters does not take the Alipay route.
    int before = static_cast<int>(reports_.size());
    // The same scheme in small letters, with an empty result object. The route compares letter
    // case, so the number of reports stays as it was.
    RoutingDelegate::route("qxalipayscheme41://safepay/?payID=1&result=%7B%7D");
    EXPECT_EQ(static_cast<int>(reports_.size()), before);
}

}  // namespace

namespace {

// A person at the terminal drives the Alipay app with the console's commands.
TEST_F(AlipayRoadTest, APersonPaysThroughTheConsole) {
    prepareOrder("QXP1");
    pay();
    ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("确认付款") != nullptr; }));
    // The console prints the screen as text, so the checks look for what a person would read there
    // and not for view objects.
    const std::string screen = ui::Console::execute("show");
    for (const char* text : {"支付宝", "商品: 60元宝", "金额: ¥6.00", "确认付款", "取消"})
        EXPECT_NE(screen.find(text), std::string::npos) << text << " not in\n" << screen;
    ui::Console::execute("tap 确认付款");
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports_[0].status, "支付成功");
    // The alert belongs to what "show" prints, so the person at the terminal learns the outcome
    // and can answer it with the next command.
    EXPECT_NE(ui::Console::execute("show").find("支付宝支付成功"), std::string::npos);
    ui::Console::execute("alert 确定");
    EXPECT_FALSE(ui::Application::shared().topAlert());
}

}  // namespace

namespace {

// A result nested 100,000 deep for the waiting order: the library refuses to
// read it, and the payment fails as for a result without a status.
TEST_F(AlipayRoadTest, AResultNestedTooDeeplyFailsThePayment) {
    prepareOrder("QXD1");
    const auto payment = pay();
    ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("确认付款") != nullptr; }));
    const auto& opened = ui::Application::shared().openedURLs();
    // Guards the back() below, which must not be called on an empty list.
    ASSERT_FALSE(opened.empty());
    const std::string order = opened.back();
    // "payID=" is six characters, so `from` stands on the first character of the ID, which runs up
    // to the next '&'. The real ID is needed: with another one the answer would match no waiting
    // payment and its content would not matter.
    const auto from = order.find("payID=") + 6;
    const std::string payID = order.substr(from, order.find('&', from) - from);
    std::string deep;
    // Each round adds {"a": in escaped form, and the second loop adds as many closing braces
    // around the 1. The JSON is well formed, so nothing but its depth can cause the refusal.
    for (int i = 0; i < 100000; ++i) deep += "%7B%22a%22%3A";
    deep += "1";
    for (int i = 0; i < 100000; ++i) deep += "%7D";
    // Names the Alipay app as the sender, so that the URL arrives as a regular answer and the test
    // reaches the reading of the result.
    ui::Application::shared().receiveOpenURL("QXAliPayScheme41://safepay/?payID=" + payID + "&result=" + deep,
                                             std::string(services::AlipaySDK::SourceApplication));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports_[0].payment, payment);
    EXPECT_EQ(reports_[0].status, "2");
    ASSERT_TRUE(reports_[0].error);
    // A result that cannot be read still ends the payment, which must not stay on the waiting
    // list.
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 0u);
}

}  // namespace
