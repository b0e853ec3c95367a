// The WeChat road: the driver registers the app id, sends the pay request to
// the stand-in WeChat app through the client library, shows its prompt, and
// hears the app's answer through the application's return URL; against the
// devserver as SDK server, WeChat provider and merchant's server, on the
// manual clock.
#include <gtest/gtest.h>

#include "sdk/NetWoring/KVPayAPI.h"
#include "tests/paysdk/PayRoadFixture.h"

using namespace paytest;
using testsupport::DevServer;

namespace {

class WeChatRoadTest : public PayRoadTest {
protected:
    // Asks the devserver for the pay parameters of a new WeChat order and fills
    // them into the driver; answers the order's id.
    std::string prepare(const std::string& money = "6.50") {
        std::shared_ptr<WeiXinInfo> info;
        getWeiXinPayInfoWithPaytype(std::string("wx"), money, std::string("payer"), std::string("r1"),
                                    std::string("s1"), std::string("41"), std::string("ios"), std::string("xx"),
                                    std::string("1001"), std::string("1001"), std::string("元宝"), std::string("ext"),
                                    [&](std::shared_ptr<WeiXinInfo> i) { info = std::move(i); },
                                    [](const std::optional<std::string>&) {});
        EXPECT_TRUE(waitUntil([&] { return info != nullptr; }));
        if (!info) return "";
        auto plug = PayPlug::sharedInstance();
        plug->setPayWay(PayPlugWayWeChat);
        plug->setAppid(info->appid());
        plug->setNoncestr(info->noncestr());
        plug->setPackage(info->package());
        plug->setPartnerid(info->partnerid());
        plug->setPrepayid(info->prepayid());
        plug->setSign(info->sign());
        plug->setTimestamp(info->timestamp());
        const nlohmann::json state = DevServer::shared().state();
        return state["orders"].back()["orderID"].get<std::string>();
    }
};

// The WeChat app comes to the front with the pay request; the driver's prompt
// waits behind it. The player answers in the app and then closes the prompt,
// or switches back to the game first: either way "WX" and the app's answer
// are reported once each.
TEST_F(WeChatRoadTest, ThePromptAndTheAppsAnswerAreReportedOnceEachInEitherOrder) {
    struct Case {
        const char* name;
        bool tamperSign;
        bool promptFirst;
        const char* button;
        std::string status;
        std::optional<PayPlugError> error;
        std::string alert;
        int paid;
    };
    const Case cases[] = {
        {"paid in the app, then the prompt", false, false, "立即支付", "支付成功", std::nullopt, "微信支付成功", 1},
        {"prompt, then paid in the app", false, true, "立即支付", "支付成功", std::nullopt, "微信支付成功", 1},
        {"prompt, then cancelled", false, true, "取消", "支付失败,用户取消支付",
         PayPlugError{"用户取消", -2, std::nullopt}, "支付失败,用户取消支付", 0},
        {"refused: bad sign", true, false, "返回", "签名错误", PayPlugError{"支付失败", -1, std::nullopt},
         "微信支付失败", 0},
    };
    auto& app = ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        const std::string order = prepare();
        ASSERT_FALSE(order.empty());
        if (c.tamperSign) PayPlug::sharedInstance()->setSign(std::string("0123456789ABCDEF0123456789ABCDEF"));
        const auto payment = PayPlug::sharedInstance()->doPay(recorder());

        EXPECT_EQ(services::WXApi::registeredAppID(), std::optional<std::string>("wxd0qx1um0de7a9b01"));
        EXPECT_EQ(ShareVale::sharedInstance()->wxappID(), std::optional<std::string>("wxd0qx1um0de7a9b01"));
        // The WeChat app is in front; the prompt waits behind it.
        auto screen = apps_.wechat->screen();
        ASSERT_TRUE(screen && screen->isShown());
        EXPECT_TRUE(app.isOtherAppInFront());
        EXPECT_FALSE(app.topAlert());
        ASSERT_EQ(app.shownAlerts().size(), 1u);
        auto prompt = app.shownAlerts().back();
        EXPECT_EQ(prompt->title(), std::optional<std::string>("提示"));
        EXPECT_EQ(prompt->message(), std::optional<std::string>("请在微信页面完成支付操作"));
        EXPECT_EQ(prompt->buttonTitleAtIndex(0), std::optional<std::string>("取消支付"));
        EXPECT_EQ(prompt->buttonTitleAtIndex(1), std::optional<std::string>("完成支付"));
        if (!c.tamperSign) {
            ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("金额: ¥6.50") != nullptr; }));
            EXPECT_TRUE(ui::Input::findViewWithText("商品: 元宝"));
        }

        std::size_t answer = 0;
        if (c.promptFirst) {
            // The player switches back to the game and closes the prompt.
            screen->moveToBack();
            ASSERT_TRUE(ui::Input::pressAlertButton("完成支付"));
            foundation::RunLoop::main().advance(1);
            ASSERT_EQ(reports_.size(), 1u);
            EXPECT_EQ(reports_[0].status, "WX");
            screen->moveToFront();
            answer = 1;
        }
        tapWhenShown(c.button);
        ASSERT_TRUE(waitUntil([&] { return reports_.size() > answer; }));
        EXPECT_FALSE(app.isOtherAppInFront());
        EXPECT_EQ(topAlertTitle(), c.alert);
        ui::Input::pressAlertButton(0);
        if (!c.promptFirst) {
            // Back at the game, the prompt is on screen again.
            EXPECT_EQ(app.topAlert(), prompt);
            ASSERT_TRUE(ui::Input::pressAlertButton("取消支付"));
        }
        foundation::RunLoop::main().advance(1);
        ASSERT_EQ(reports_.size(), 2u);
        const Report& prompted = reports_[c.promptFirst ? 0 : 1];
        const Report& answered = reports_[answer];
        EXPECT_EQ(prompted.status, "WX");
        EXPECT_FALSE(prompted.error);
        EXPECT_EQ(prompted.payment, payment);
        EXPECT_EQ(answered.status, c.status);
        EXPECT_EQ(answered.payment, payment);
        EXPECT_EQ(answered.payWay, PayPlugWayWeChat);
        EXPECT_EQ(answered.error.has_value(), c.error.has_value());
        if (c.error && answered.error) {
            EXPECT_EQ(answered.error->domain, c.error->domain);
            EXPECT_EQ(answered.error->code, c.error->code);
            EXPECT_FALSE(answered.error->errorInfo);
        }
        EXPECT_FALSE(app.topAlert());
        EXPECT_EQ(orderNamed(order)["status"], c.paid);
    }
    EXPECT_EQ(notices().size(), 2u);
}

// An answer from the WeChat app for a prepay id this process never sent, or
// one whose payment has had its answer, shows the player nothing and reaches
// no caller; the waiting payment still ends with its own answer.
TEST_F(WeChatRoadTest, AStaleAnswerShowsNothingAndTheWaitingPaymentEndsWithItsOwn) {
    prepare();
    const auto payment = PayPlug::sharedInstance()->doPay(recorder());
    auto& app = ui::Application::shared();
    apps_.wechat->screen()->moveToBack();
    ASSERT_TRUE(ui::Input::pressAlertButton("完成支付"));
    foundation::RunLoop::main().advance(1);
    ASSERT_EQ(reports_.size(), 1u);

    const std::string scheme = "wxd0qx1um0de7a9b01";
    const std::string source = services::WXApi::SourceApplication;
    EXPECT_TRUE(app.receiveOpenURL(scheme + "://pay/?returnKey=stale&ret=0", source));
    EXPECT_TRUE(app.receiveOpenURL(scheme + "://pay/?ret=0", source));
    foundation::RunLoop::main().advance(1);
    EXPECT_EQ(reports_.size(), 1u);
    EXPECT_FALSE(app.topAlert());

    apps_.wechat->screen()->moveToFront();
    tapWhenShown("立即支付");
    ASSERT_TRUE(waitUntil([&] { return reports_.size() == 2; }));
    EXPECT_EQ(reports_[1].status, "支付成功");
    EXPECT_EQ(reports_[1].payment, payment);
    EXPECT_EQ(topAlertTitle(), "微信支付成功");
    ui::Input::pressAlertButton(0);

    // The same answer once more: the payment has had it.
    ASSERT_EQ(router_->received.size(), 3u);
    EXPECT_TRUE(app.receiveOpenURL(router_->received.back(), source));
    foundation::RunLoop::main().advance(1);
    EXPECT_EQ(reports_.size(), 2u);
    EXPECT_FALSE(app.topAlert());
}

TEST_F(WeChatRoadTest, TwoPaymentsInARowRecordTheSecondAppID) {
    for (const std::string appid : {"wxfirst0000000001", "wxd0qx1um0de7a9b01"}) {
        prepare();
        PayPlug::sharedInstance()->setAppid(appid);
        PayPlug::sharedInstance()->doPay(recorder());
        if (auto screen = apps_.wechat->screen()) screen->moveToBack();
        ui::Input::pressAlertButton(0);
        foundation::RunLoop::main().advance(1);
    }
    EXPECT_EQ(ShareVale::sharedInstance()->wxappID(), std::optional<std::string>("wxd0qx1um0de7a9b01"));
    EXPECT_EQ(services::WXApi::registeredAppID(), std::optional<std::string>("wxd0qx1um0de7a9b01"));
}

TEST_F(WeChatRoadTest, TimeStampTextsAreSentAsIntegers) {
    struct Case {
        std::optional<std::string> text;
        std::string sent;
    };
    const Case cases[] = {{std::string("1700000000"), "1700000000"}, {std::string("abc"), "0"},
                          {std::nullopt, "0"}, {std::string(" 42x"), "42"}};
    ui::Application::shared().unregisterURLHandler("weixin");
    std::vector<std::string> opened;
    ui::Application::shared().registerURLHandler("weixin", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const auto& c : cases) {
        auto plug = PayPlug::sharedInstance();
        plug->setPayWay(PayPlugWayWeChat);
        plug->setAppid(std::string("wxd0qx1um0de7a9b01"));
        plug->setTimestamp(c.text);
        plug->doPay(recorder());
        ui::Input::pressAlertButton(0);
        ASSERT_FALSE(opened.empty());
        EXPECT_NE(opened.back().find("timeStamp=" + c.sent + "&"), std::string::npos) << opened.back();
    }
}

TEST_F(WeChatRoadTest, AResponseThatIsNoPayResponseReportsNothingAndALaterPayWayTakesTheAnswer) {
    prepare();
    const std::string prepayid = PayPlug::sharedInstance()->prepayid().value_or("");
    const auto wechat = PayPlug::sharedInstance()->doPay(recorder());
    apps_.wechat->screen()->moveToBack();
    ui::Input::pressAlertButton(0);
    foundation::RunLoop::main().advance(1);
    reports_.clear();
    ui::Application::shared().receiveOpenURL("wxd0qx1um0de7a9b01://oauth/?ret=0", std::nullopt);
    foundation::RunLoop::main().advance(1);
    EXPECT_TRUE(reports_.empty());

    // A payment way that starts nothing still holds the callback: the WeChat
    // answer of the earlier payment reports to it, as that payment's.
    PayPlug::sharedInstance()->setPayWay(5);
    PayPlug::sharedInstance()->doPay(recorder());
    ui::Application::shared().receiveOpenURL("wxd0qx1um0de7a9b01://pay/?ret=-2&returnKey=" + prepayid, std::nullopt);
    foundation::RunLoop::main().advance(1);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].status, "支付失败,用户取消支付");
    EXPECT_EQ(reports_[0].payment, wechat);
    EXPECT_EQ(reports_[0].payWay, PayPlugWayWeChat);
}

TEST_F(WeChatRoadTest, WithoutPaymentAppsEachLibraryAnswersItsFailureAtOnce) {
    ui::Application::shared().resetForTesting();  // a phone without the apps
    ui::Application::shared().setDelegate(router_);
    EXPECT_FALSE(services::WXApi::isWXAppInstalled());
    EXPECT_TRUE(services::WXApi::registerApp("wxd0qx1um0de7a9b01", "微信支付"));
    EXPECT_FALSE(services::WXApi::sendReq({}));

    int answers = 0;
    nlohmann::json result;
    services::AlipaySDK::defaultService().payOrder("partner=\"1\"", "QXAliPayScheme41", [&](const nlohmann::json& r) {
        ++answers;
        result = r;
    });
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result["resultStatus"], "4000");
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 0u);
}

}  // namespace

// A WeChat app that takes every pay request and never comes back: the driver
// keeps a small record for each such payment, for at most the latest
// kAnswersAwaited of them; a late answer of one of those still reports once,
// as its own payment's, while an answer of an earlier one is stale.
class NeverAnsweringWeChatTest : public WeChatRoadTest {
protected:
    void SetUp() override {
        WeChatRoadTest::SetUp();
        auto& app = ui::Application::shared();
        app.unregisterURLHandler("weixin");
        app.registerURLHandler("weixin", [this](const std::string& url) {
            requests_.push_back(url);
            return true;
        });
    }
    // Starts a WeChat payment with prepay id `prepayid`; the player closes
    // the prompt. Answers the payment's number.
    PayPlugPaymentID payAndClosePrompt(const std::string& prepayid) {
        auto plug = PayPlug::sharedInstance();
        plug->setPayWay(PayPlugWayWeChat);
        plug->setAppid(std::string(kAppID));
        plug->setPrepayid(prepayid);
        const auto payment = plug->doPay(recorder());
        EXPECT_TRUE(ui::Input::pressAlertButton("完成支付"));
        foundation::RunLoop::main().advance(1);
        return payment;
    }
    void answer(const std::string& prepayid, int code) {
        ui::Application::shared().receiveOpenURL(
            std::string(kAppID) + "://pay/?returnKey=" + prepayid + "&ret=" + std::to_string(code), std::nullopt);
        foundation::RunLoop::main().advance(1);
    }
    static constexpr const char* kAppID = "wxd0qx1um0de7a9b01";
    std::vector<std::string> requests_;
};

TEST_F(NeverAnsweringWeChatTest, TheDriverHoldsABoundedRecordAndALateAnswerStillReportsOnce) {
    constexpr std::size_t kPayments = 3 * PayPlug::kAnswersAwaited;
    std::vector<PayPlugPaymentID> payments;
    for (std::size_t i = 0; i < kPayments; ++i) {
        payments.push_back(payAndClosePrompt("prepay-" + std::to_string(i)));
        // Payments that start nothing come and go in between.
        PayPlug::sharedInstance()->setPayWay(5);
        PayPlug::sharedInstance()->doPay(recorder());
        EXPECT_LE(PayPlug::sharedInstance()->openPayments(), PayPlug::kAnswersAwaited);
    }
    ASSERT_EQ(requests_.size(), kPayments);
    ASSERT_EQ(reports_.size(), kPayments);
    for (std::size_t i = 0; i < kPayments; ++i) {
        EXPECT_EQ(reports_[i].status, "WX");
        EXPECT_EQ(reports_[i].payment, payments[i]);
    }
    reports_.clear();

    // The latest payment and the earliest one still awaited hear their answers,
    // once each, as their own payments', after a way that starts nothing.
    const std::size_t earliest = kPayments - PayPlug::kAnswersAwaited;
    answer("prepay-" + std::to_string(kPayments - 1), 0);
    answer("prepay-" + std::to_string(earliest), -2);
    answer("prepay-" + std::to_string(kPayments - 1), 0);
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[0].status, "支付成功");
    EXPECT_EQ(reports_[0].payment, payments.back());
    EXPECT_EQ(reports_[0].payWay, PayPlugWayWeChat);
    EXPECT_EQ(reports_[1].status, "支付失败,用户取消支付");
    EXPECT_EQ(reports_[1].payment, payments[earliest]);
    EXPECT_EQ(reports_[1].payWay, PayPlugWayWeChat);
    EXPECT_EQ(PayPlug::sharedInstance()->openPayments(), PayPlug::kAnswersAwaited - 2);
    while (ui::Application::shared().topAlert()) ui::Input::pressAlertButton(0);

    // Answers of payments forgotten before them reach nobody and show nothing.
    reports_.clear();
    answer("prepay-0", 0);
    answer("prepay-" + std::to_string(earliest - 1), 0);
    EXPECT_TRUE(reports_.empty());
    EXPECT_FALSE(ui::Application::shared().topAlert());
}

// With no WeChat app to take the request nothing can answer it: once the
// prompt is closed the driver holds nothing of the payment.
TEST_F(NeverAnsweringWeChatTest, APaymentNoAppTookIsLetGoOfWhenItsPromptCloses) {
    ui::Application::shared().unregisterURLHandler("weixin");
    for (int i = 0; i < 3; ++i) payAndClosePrompt("prepay-" + std::to_string(i));
    ASSERT_EQ(reports_.size(), 3u);
    EXPECT_EQ(PayPlug::sharedInstance()->openPayments(), 0u);
    reports_.clear();
    answer("prepay-2", 0);
    EXPECT_TRUE(reports_.empty());
}
