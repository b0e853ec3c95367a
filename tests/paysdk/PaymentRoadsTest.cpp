// The payment road through the SDK facade, on the manual clock, against the
// devserver (SDK server, merchant's server, providers' servers) and the
// stand-in payment apps: each pay road from opening the centre to the game's
// callbacks, late answers of an earlier payment, double taps, and the
// return-URL road with forged and undeclared URLs.
#include <gtest/gtest.h>

#include "platform/services/AlipayApp.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/PaymentApps.h"
#include "platform/services/WXApi.h"
#include "platform/services/WeChatApp.h"
#include "sdk/PaySDK/PayPlug.h"
#include "sdk/QXSDK.h"
#include "tests/paysdk/PayCentreFixture.h"

using testsupport::DevServer;

namespace {

using Text = std::optional<std::string>;

// What one caller of the facade's payment operation heard.
struct Caller {
    struct Success {
        Text message, money;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        Text message;
        long code;
        Text money;
        bool operator==(const Failure&) const = default;
    };
    std::vector<Success> successes;
    std::vector<Failure> failures;
};

// The application's open-URL callbacks as the application delegate forwards
// them to the facade.
class ForwardingDelegate : public ui::ApplicationDelegate {
public:
    std::optional<bool> applicationHandleOpenURL(ui::Application& app, const std::string& url) override {
        return QXSDK::application(app, url);
    }
    std::optional<bool> applicationOpenURL(ui::Application& app, const std::string& url,
                                           const std::optional<std::string>& source) override {
        return QXSDK::application(app, url, source);
    }
};

class PaymentRoadsTest : public PayCentreTest {
protected:
    void SetUp() override {
        PayCentreTest::SetUp();
        resetServices();
        apps_ = services::registerPaymentApps();
        ASSERT_TRUE(apps_.alipay && apps_.wechat);
        delegate_ = std::make_shared<ForwardingDelegate>();
        ui::Application::shared().setDelegate(delegate_);
    }
    void TearDown() override {
        advance(5);
        PayCentreTest::TearDown();
        resetServices();
        apps_ = {};
    }
    static void resetServices() {
        PayPlug::distroyInstance();
        services::AlipaySDK::defaultService().resetForTesting();
        services::WXApi::resetForTesting();
    }

    // Opens the centre through the facade for `caller`.
    std::shared_ptr<PayViewController> pay(Caller& caller, const std::string& money) {
        QXSDK::loadToPayVCWithroleid(
            std::string("role7"), money, std::string("s1"), std::string("元宝"), std::string("60元宝"),
            std::string("cp-ext"),
            [&caller](const Text& message, const Text& m) { caller.successes.push_back({message, m}); },
            [&caller](const Text& message, long code, const Text& m) { caller.failures.push_back({message, code, m}); });
        advance(ui::TransitionDuration);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root_->presentedViewController());
        while (nav && nav->presentedViewController())
            nav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
        return nav ? std::dynamic_pointer_cast<PayViewController>(nav->viewControllers().front()) : nullptr;
    }
    static void tapWhenShown(const std::string& text) {
        waitFor([&] { return ui::Input::findViewWithText(text) != nullptr; });
        ui::Input::tap(ui::Input::findViewWithText(text));
    }
    static std::string topAlertTitle() {
        auto alert = ui::Application::shared().topAlert();
        return alert && alert->title() ? *alert->title() : "";
    }
    // The devserver's orders of one pay type.
    static std::vector<nlohmann::json> orders(const std::string& paytype) {
        const nlohmann::json state = DevServer::shared().state();
        std::vector<nlohmann::json> found;
        for (const auto& o : state["orders"])
            if (o["paytype"] == paytype) found.push_back(o);
        return found;
    }
    static std::string orderNumberOf(const Text& message, const std::string& prefix) {
        const std::string text = message.value_or("");
        return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
    }

    services::InstalledPaymentApps apps_;
    std::shared_ptr<ForwardingDelegate> delegate_;
};

TEST_F(PaymentRoadsTest, AlipayPaidInTheAppReachesTheGameOnceWithTheOrderNumber) {
    Caller game;
    auto centre = pay(game, "6");
    ASSERT_TRUE(centre);
    ui::Input::tap(centre->payBtn());
    ui::Input::tap(centre->payBtn());  // a double tap starts one payment
    tapWhenShown(services::AlipayApp::PayTitle);
    waitFor([&] { return !game.successes.empty(); });
    advance(1);

    ASSERT_EQ(game.successes.size(), 1u);
    EXPECT_TRUE(game.failures.empty());
    const std::string number = orderNumberOf(game.successes[0].message, "支付成功");
    EXPECT_EQ(number.size(), 17u);
    EXPECT_EQ(game.successes[0].money, "6");
    EXPECT_EQ(topAlertTitle(), "支付宝支付成功");
    auto paid = orders("zfb");
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0]["orderID"], number);
    EXPECT_EQ(paid[0]["status"], 1);
    EXPECT_EQ(requestsTo("sdk/alipay/alipay.php").size(), 1u);
    // Paid: the centre stays open and its pay button off.
    EXPECT_EQ(centre->navigationController()->presentingViewController(), root_);
    EXPECT_FALSE(centre->payBtn()->isUserInteractionEnabled());
}

TEST_F(PaymentRoadsTest, AlipayCancelledOrNotRegisteredReachesTheFailureCallbackOnce) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->payBtn());
    tapWhenShown(services::AlipayApp::CancelTitle);
    waitFor([&] { return !game.failures.empty(); });
    advance(1);
    ASSERT_EQ(game.failures.size(), 1u);
    const std::string number = orderNumberOf(game.failures[0].message, "支付失败,用户取消支付");
    EXPECT_EQ(number.size(), 17u);
    EXPECT_EQ(game.failures[0].code, 1);
    EXPECT_EQ(game.failures[0].money, "6");
    EXPECT_EQ(orders("zfb")[0]["status"], 0);
    ui::Input::pressAlertButton(0);
    advance(2);

    // The registration refused: the server's message on screen, the game
    // hears the fixed text with code 3; the player may try again.
    EXPECT_TRUE(centre->payBtn()->isUserInteractionEnabled());
    DevServer::shared().forceAnswer("sdk/alipay/alipay.php", {{"a", "0"}, {"b", "订单号重复"}});
    ui::Input::tap(centre->payBtn());
    waitFor([&] { return game.failures.size() == 2; });
    EXPECT_EQ(game.failures[1], (Caller::Failure{"无法通知服务器", 3, "6"}));
    EXPECT_TRUE(game.successes.empty());
    EXPECT_TRUE(centre->payBtn()->isUserInteractionEnabled());
}

TEST_F(PaymentRoadsTest, WeChatReportsThePromptThenTheAppsAnswerOnceEach) {
    struct Case {
        const char* name;
        const char* prompt;
        const char* inApp;
        std::vector<Caller::Success> successes;
        bool cancelled;
    };
    const Case cases[] = {
        {"paid", "完成支付", services::WeChatApp::PayTitle, {{"WX", "6"}, {"支付成功", "6"}}, false},
        {"cancelled", "取消支付", services::WeChatApp::CancelTitle, {{"WX", "6"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Caller game;
        auto centre = pay(game, "6");
        ui::Input::tap(centre->weixinPayBtn());
        ui::Input::tap(centre->payBtn());
        ui::Input::tap(centre->payBtn());
        waitFor([] { return ui::Application::shared().topAlert() != nullptr; });
        EXPECT_EQ(topAlertTitle(), "提示");
        ui::Input::pressAlertButton(c.prompt);
        advance(ui::TransitionDuration);
        EXPECT_EQ(game.successes.size(), 1u);
        EXPECT_FALSE(root_->presentedViewController());  // the centre closed
        // A "paid" answer that some other app opens changes nothing.
        const std::string forged = *ShareVale::sharedInstance()->wxappID() + "://pay/?returnKey=x&ret=0";
        EXPECT_FALSE(ui::Application::shared().receiveOpenURL(forged, std::string("com.example.other")));
        advance(1);
        EXPECT_EQ(game.successes.size(), 1u);
        // Nor does an answer from the WeChat app for a prepay id this process
        // never sent: the waiting payment still ends with its own answer.
        EXPECT_TRUE(ui::Application::shared().receiveOpenURL(
            *ShareVale::sharedInstance()->wxappID() + "://pay/?returnKey=stale&ret=0",
            std::string(services::WXApi::SourceApplication)));
        advance(1);
        ASSERT_EQ(game.successes.size(), 1u);
        EXPECT_TRUE(game.failures.empty());
        ui::Input::pressAlertButton(0);  // the driver's own alert of that answer
        tapWhenShown(c.inApp);
        waitFor([&] { return game.successes.size() + game.failures.size() == 2; });
        advance(1);
        EXPECT_EQ(game.successes, c.successes);
        if (c.cancelled) {
            ASSERT_EQ(game.failures.size(), 1u);
            const auto stamp = orderNumberOf(game.failures[0].message, "用户取消");
            EXPECT_FALSE(stamp.empty());
            EXPECT_EQ(game.failures[0].code, 0);
            EXPECT_EQ(game.failures[0].money, "6");
        } else {
            EXPECT_TRUE(game.failures.empty());
        }
        EXPECT_EQ(requestsTo("sdk/wxpay_v2/wxpay.php").size(), 1u);
        ui::Input::pressAlertButton(0);
        DevServer::shared().reset();
    }
    auto wechat = orders("wx");
    ASSERT_EQ(wechat.size(), 2u);
    EXPECT_EQ(wechat[0]["status"].get<int>() + wechat[1]["status"].get<int>(), 1);
}

TEST_F(PaymentRoadsTest, PlatformCurrencyDebitsOnceAndARefusalFailsOnce) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->rrBtn());
    waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    ui::Input::tap(centre->payBtn());
    ui::Input::tap(centre->payBtn());
    waitFor([&] { return !game.successes.empty(); });
    EXPECT_EQ(game.successes, (std::vector<Caller::Success>{{"支付成功", "60"}}));
    const nlohmann::json state = DevServer::shared().state();
    for (const auto& a : state["accounts"]) {
        if (a["name"] == kPlayer) {
            EXPECT_EQ(a["balance"], 500 - 60);
        }
    }

    Caller poor;
    DevServer::shared().setState({{"balances", {{kPlayer, 5}}}});
    auto second = pay(poor, "6");
    ui::Input::tap(second->rrBtn());
    waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    ui::Input::tap(second->payBtn());
    waitFor([&] { return !poor.failures.empty(); });
    EXPECT_EQ(poor.failures, (std::vector<Caller::Failure>{{"平台币余额不足", -9, "60"}}));
    EXPECT_TRUE(poor.successes.empty());
    EXPECT_EQ(game.successes.size(), 1u);
}

TEST_F(PaymentRoadsTest, QQWalletParametersNotReceivedReachTheGameOnce) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->qqPayBtn());
    DevServer::shared().forceAnswer("sdk/qqpay/qqpay.php", {{"code", "0"}, {"msg", "QQ钱包下单失败"}});
    ui::Input::tap(centre->payBtn());
    ui::Input::tap(centre->payBtn());
    waitFor([&] { return !game.failures.empty(); });
    advance(2);
    EXPECT_EQ(game.failures, (std::vector<Caller::Failure>{{"QQ钱包下单失败", 3, "6"}}));
    EXPECT_EQ(requestsTo("sdk/qqpay/qqpay.php").size(), 1u);
    EXPECT_TRUE(centre->payBtn()->isUserInteractionEnabled());
}

TEST_F(PaymentRoadsTest, AQQWalletPaymentThatNoAppCanTakeFailsOnceAndClosesTheCentre) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->qqPayBtn());
    ui::Input::tap(centre->payBtn());
    ui::Input::tap(centre->payBtn());
    waitFor([&] { return !game.failures.empty(); });
    advance(1);
    ASSERT_EQ(game.failures.size(), 1u);
    EXPECT_EQ(orderNumberOf(game.failures[0].message, "支付失败").empty(), false);
    EXPECT_EQ(game.failures[0].code, 2);
    EXPECT_EQ(game.failures[0].money, "6");
    EXPECT_TRUE(game.successes.empty());
    EXPECT_EQ(requestsTo("sdk/qqpay/qqpay.php").size(), 1u);
    EXPECT_FALSE(root_->presentedViewController());
}

TEST_F(PaymentRoadsTest, ALateAnswerReachesOnlyTheCallerOfItsOwnPayment) {
    // The first game pays with WeChat: the prompt closes the centre, the
    // WeChat app's answer is still to come.
    Caller first;
    auto one = pay(first, "6");
    ui::Input::tap(one->weixinPayBtn());
    ui::Input::tap(one->payBtn());
    waitFor([] { return ui::Application::shared().topAlert() != nullptr; });
    ui::Input::pressAlertButton("完成支付");
    advance(ui::TransitionDuration);
    waitFor([] { return ui::Input::findViewWithText(services::WeChatApp::PayTitle) != nullptr; });

    // The player goes back to the game, which opens a second payment, with
    // Alipay, meanwhile.
    window_->makeKeyAndVisible();
    Caller second;
    auto two = pay(second, "12");
    ASSERT_TRUE(two);
    two->payAction(*two->payBtn());
    tapWhenShown(services::AlipayApp::PayTitle);
    waitFor([&] { return !second.successes.empty(); });
    ui::Input::pressAlertButton(0);

    // Now the WeChat app answers the first payment.
    tapWhenShown(services::WeChatApp::PayTitle);
    waitFor([&] { return first.successes.size() == 2; });
    advance(1);
    EXPECT_EQ(first.successes, (std::vector<Caller::Success>{{"WX", "6"}, {"支付成功", "6"}}));
    EXPECT_TRUE(first.failures.empty());
    ASSERT_EQ(second.successes.size(), 1u);
    EXPECT_EQ(second.successes[0].money, "12");
    EXPECT_TRUE(second.failures.empty());
}

TEST_F(PaymentRoadsTest, ARegistrationAnswerAfterALaterOpeningReachesItsOwnCaller) {
    Caller first;
    auto one = pay(first, "6");
    DevServer::shared().hold();
    DevServer::shared().forceAnswer("sdk/alipay/alipay.php", {{"a", "0"}, {"b", "订单号重复"}});
    ui::Input::tap(one->payBtn());
    waitUntilHeld(1);
    Caller second;
    pay(second, "30");
    EXPECT_EQ(PayCenterOrder::current().aliPayMoney, "30");
    ASSERT_EQ(DevServer::shared().release(), 1);
    waitFor([&] { return !first.failures.empty(); });
    EXPECT_EQ(first.failures, (std::vector<Caller::Failure>{{"无法通知服务器", 3, "6"}}));
    EXPECT_TRUE(second.failures.empty() && second.successes.empty());
}

TEST_F(PaymentRoadsTest, ReturnURLsAreTakenOnlyFromTheirPaymentAppForTheirDeclaredSchemes) {
    auto& app = ui::Application::shared();
    const std::string result = "result=%7B%22resultStatus%22%3A%229000%22%7D";
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> source;
    };
    const Case refused[] = {
        {"forged source", "QXAliPayScheme41://safepay/?payID=1&" + result, std::string("com.example.other")},
        {"no source", "QXAliPayScheme41://safepay/?payID=1&" + result, std::nullopt},
        {"other letter case", "qxalipayscheme41://safepay/?payID=1&" + result, std::string(services::AlipaySDK::SourceApplication)},
        {"other host", "QXAliPayScheme41://pay/?payID=1&" + result, std::string(services::AlipaySDK::SourceApplication)},
        {"undeclared scheme", "QXAliPayScheme42://safepay/?payID=1&" + result, std::string(services::AlipaySDK::SourceApplication)},
        {"no scheme", "safepay/?payID=1", std::string(services::AlipaySDK::SourceApplication)},
        {"wechat before any wechat payment", "wxd0qx1um0de7a9b01://pay/?returnKey=x&ret=0", std::string(services::WXApi::SourceApplication)},
    };
    // An Alipay payment waits in the app.
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->payBtn());
    waitFor([] { return ui::Input::findViewWithText(services::AlipayApp::PayTitle) != nullptr; });
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QXSDK::application(app, c.url, c.source));
        EXPECT_FALSE(app.receiveOpenURL(c.url, c.source));
    }
    EXPECT_FALSE(QXSDK::application(app, "QXAliPayScheme41://safepay/?payID=1&" + result));
    advance(1);
    EXPECT_TRUE(game.successes.empty() && game.failures.empty());
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 1u);
    EXPECT_EQ(orders("zfb")[0]["status"], 0);

    // From the Alipay app, an answer for an order this process did not hand
    // over changes nothing either.
    app.receiveOpenURL("QXAliPayScheme41://safepay/?payID=99&" + result, std::string(services::AlipaySDK::SourceApplication));
    advance(1);
    EXPECT_TRUE(game.successes.empty() && game.failures.empty());
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 1u);

    // The real answer through the application's road.
    tapWhenShown(services::AlipayApp::PayTitle);
    waitFor([&] { return !game.successes.empty(); });
    EXPECT_EQ(game.successes.size(), 1u);
}

}  // namespace
