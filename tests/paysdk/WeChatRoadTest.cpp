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

TEST_F(WeChatRoadTest, PromptThenTheAppsAnswerThroughTheReturnURL) {
    struct Case {
        const char* name;
        bool tamperSign;
        const char* button;
        std::string status;
        std::optional<PayPlugError> error;
        std::string alert;
        int paid;
    };
    const Case cases[] = {
        {"paid", false, "立即支付", "支付成功", std::nullopt, "微信支付成功", 1},
        {"cancelled", false, "取消", "支付失败,用户取消支付", PayPlugError{"用户取消", -2, std::nullopt},
         "支付失败,用户取消支付", 0},
        {"refused: bad sign", true, "返回", "签名错误", PayPlugError{"支付失败", -1, std::nullopt}, "微信支付失败", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        const std::string order = prepare();
        ASSERT_FALSE(order.empty());
        if (c.tamperSign) PayPlug::sharedInstance()->setSign(std::string("0123456789ABCDEF0123456789ABCDEF"));
        const auto payment = PayPlug::sharedInstance()->doPay(recorder());

        EXPECT_EQ(services::WXApi::registeredAppID(), std::optional<std::string>("wxd0qx1um0de7a9b01"));
        EXPECT_EQ(ShareVale::sharedInstance()->wxappID(), std::optional<std::string>("wxd0qx1um0de7a9b01"));
        auto prompt = ui::Application::shared().topAlert();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title(), std::optional<std::string>("提示"));
        EXPECT_EQ(prompt->message(), std::optional<std::string>("请在微信页面完成支付操作"));
        EXPECT_EQ(prompt->buttonTitleAtIndex(0), std::optional<std::string>("取消支付"));
        EXPECT_EQ(prompt->buttonTitleAtIndex(1), std::optional<std::string>("完成支付"));

        // The player closes the prompt first (it lies above the WeChat app).
        ASSERT_TRUE(ui::Input::pressAlertButton("完成支付"));
        foundation::RunLoop::main().advance(1);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0].status, "WX");
        EXPECT_FALSE(reports_[0].error);
        EXPECT_EQ(reports_[0].payWay, PayPlugWayWeChat);

        if (!c.tamperSign) {
            ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("金额: ¥6.50") != nullptr; }));
            EXPECT_TRUE(ui::Input::findViewWithText("商品: 元宝"));
        }
        tapWhenShown(c.button);
        ASSERT_TRUE(waitUntil([&] { return reports_.size() >= 2; }));
        foundation::RunLoop::main().advance(1);
        ASSERT_EQ(reports_.size(), 2u);
        EXPECT_EQ(reports_[1].status, c.status);
        EXPECT_EQ(reports_[1].payment, payment);
        EXPECT_EQ(reports_[1].payWay, PayPlugWayWeChat);
        EXPECT_EQ(reports_[1].error.has_value(), c.error.has_value());
        if (c.error && reports_[1].error) {
            EXPECT_EQ(reports_[1].error->domain, c.error->domain);
            EXPECT_EQ(reports_[1].error->code, c.error->code);
            EXPECT_FALSE(reports_[1].error->errorInfo);
        }
        EXPECT_EQ(topAlertTitle(), c.alert);
        ui::Input::pressAlertButton(0);
        EXPECT_EQ(orderNamed(order)["status"], c.paid);
    }
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(WeChatRoadTest, TwoPaymentsInARowRecordTheSecondAppID) {
    for (const std::string appid : {"wxfirst0000000001", "wxd0qx1um0de7a9b01"}) {
        prepare();
        PayPlug::sharedInstance()->setAppid(appid);
        PayPlug::sharedInstance()->doPay(recorder());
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

TEST_F(WeChatRoadTest, AResponseThatIsNoPayResponseOrComesWithoutCallbackReportsNothing) {
    prepare();
    PayPlug::sharedInstance()->doPay(recorder());
    ui::Input::pressAlertButton(0);
    foundation::RunLoop::main().advance(1);
    reports_.clear();
    ui::Application::shared().receiveOpenURL("wxd0qx1um0de7a9b01://oauth/?ret=0", std::nullopt);
    foundation::RunLoop::main().advance(1);
    EXPECT_TRUE(reports_.empty());

    // A payment way that starts nothing still holds the callback: a later
    // WeChat answer reports to it.
    PayPlug::sharedInstance()->setPayWay(5);
    PayPlug::sharedInstance()->doPay(recorder());
    ui::Application::shared().receiveOpenURL("wxd0qx1um0de7a9b01://pay/?ret=-2&returnKey=x", std::nullopt);
    foundation::RunLoop::main().advance(1);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].status, "支付失败,用户取消支付");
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
