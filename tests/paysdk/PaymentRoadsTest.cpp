// The payment road through the SDK facade, on the manual clock, against the
// devserver (SDK server, merchant's server, providers' servers) and the
// stand-in payment apps: each pay road from opening the centre to the game's
// callbacks, late answers of an earlier payment, double taps, and the
// return-URL road with forged and undeclared URLs.
#include <gtest/gtest.h>

#include "platform/services/AlipayApp.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/PaymentAppScreen.h"
#include "platform/services/PaymentApps.h"
#include "platform/services/WXApi.h"
#include "platform/services/WeChatApp.h"
#include "sdk/PaySDK/PayPlug.h"
#include "sdk/QXSDK.h"
#include "sdk/view/KVHelper/KVHelper.h"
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
    ui::Input::tap(centre->payBtn());  // a double tap starts one payment, and says so
    EXPECT_EQ(topAlertTitle(), PayViewController::kPaymentUnderWay);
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
    // Paid: the centre stays open; another tap on the pay button says the
    // order is paid and pays nothing.
    EXPECT_EQ(centre->navigationController()->presentingViewController(), root_);
    ui::Input::pressAlertButton(0);
    ui::Input::tap(centre->payBtn());
    EXPECT_EQ(topAlertTitle(), PayViewController::kOrderPaid);
    advance(1);
    EXPECT_EQ(requestsTo("sdk/alipay/alipay.php").size(), 1u);
    EXPECT_EQ(game.successes.size(), 1u);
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

// The WeChat app comes to the front with the payment; the driver's prompt
// waits behind it. Whether the player answers in the app first (as usual on a
// phone) or switches back and closes the prompt first, the game hears "WX" and
// the app's answer once each, and the centre closes at the first.
TEST_F(PaymentRoadsTest, WeChatReportsThePromptAndTheAppsAnswerOnceEachInEitherOrder) {
    struct Case {
        const char* name;
        bool promptFirst;
        const char* prompt;
        const char* inApp;
        std::vector<Caller::Success> successes;
        bool cancelled;
    };
    const Case cases[] = {
        {"paid in the app first", false, "完成支付", services::WeChatApp::PayTitle, {{"支付成功", "6"}, {"WX", "6"}}, false},
        {"prompt first, then paid", true, "完成支付", services::WeChatApp::PayTitle, {{"WX", "6"}, {"支付成功", "6"}}, false},
        {"cancelled in the app first", false, "取消支付", services::WeChatApp::CancelTitle, {{"WX", "6"}}, true},
        {"prompt first, then cancelled", true, "取消支付", services::WeChatApp::CancelTitle, {{"WX", "6"}}, true},
    };
    auto& app = ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Caller game;
        auto centre = pay(game, "6");
        ui::Input::tap(centre->weixinPayBtn());
        ui::Input::tap(centre->payBtn());
        // A second tap while the payment is under way begins nothing and says why.
        ui::Input::tap(centre->payBtn());
        EXPECT_EQ(topAlertTitle(), PayViewController::kPaymentUnderWay);
        waitFor([] { return ui::Input::findViewWithText("金额: ¥6.00") != nullptr; });
        advance(1);  // the notice goes, behind the WeChat app
        EXPECT_TRUE(app.isOtherAppInFront());
        EXPECT_FALSE(app.topAlert()) << "the prompt waits behind the WeChat app";
        EXPECT_EQ(ui::Input::findViewWithText("充值中心"), nullptr);

        auto screen = apps_.wechat->screen();
        ASSERT_TRUE(screen);
        if (c.promptFirst) {
            screen->moveToBack();
            EXPECT_EQ(topAlertTitle(), "提示");
            ui::Input::pressAlertButton(c.prompt);
            advance(ui::TransitionDuration);
            EXPECT_EQ(game.successes, (std::vector<Caller::Success>{{"WX", "6"}}));
            EXPECT_FALSE(root_->presentedViewController());  // the centre closed
            screen->moveToFront();
        }
        ui::Input::tap(ui::Input::findViewWithText(c.inApp));
        waitFor([&] { return game.successes.size() + game.failures.size() == (c.promptFirst ? 2u : 1u); });
        advance(ui::TransitionDuration);
        EXPECT_FALSE(app.isOtherAppInFront());
        EXPECT_FALSE(root_->presentedViewController());  // closed by the first report
        ui::Input::pressAlertButton(0);  // the driver's alert of the app's answer
        if (!c.promptFirst) {
            EXPECT_EQ(topAlertTitle(), "提示") << "back at the game, the prompt is there again";
            ui::Input::pressAlertButton(c.prompt);
        }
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
        EXPECT_FALSE(app.topAlert());
        EXPECT_EQ(requestsTo("sdk/wxpay_v2/wxpay.php").size(), 1u);
        DevServer::shared().reset();
    }
    auto wechat = orders("wx");
    ASSERT_EQ(wechat.size(), 4u);
    int paid = 0;
    for (const auto& o : wechat) paid += o["status"].get<int>();
    EXPECT_EQ(paid, 2);
}

// A stale answer from the WeChat app (a prepay id this process never sent)
// shows nothing and reaches no caller; the waiting payment ends with its own.
TEST_F(PaymentRoadsTest, AStaleWeChatAnswerReachesNobody) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->weixinPayBtn());
    ui::Input::tap(centre->payBtn());
    waitFor([] { return ui::Input::findViewWithText("金额: ¥6.00") != nullptr; });
    apps_.wechat->screen()->moveToBack();
    const std::string scheme = *ShareVale::sharedInstance()->wxappID();
    // A "paid" answer that some other app opens changes nothing; nor does one
    // from the WeChat app for a prepay id never sent.
    EXPECT_FALSE(ui::Application::shared().receiveOpenURL(scheme + "://pay/?returnKey=x&ret=0",
                                                           std::string("com.example.other")));
    EXPECT_TRUE(ui::Application::shared().receiveOpenURL(scheme + "://pay/?returnKey=stale&ret=0",
                                                          std::string(services::WXApi::SourceApplication)));
    advance(1);
    EXPECT_TRUE(game.successes.empty() && game.failures.empty());
    EXPECT_EQ(topAlertTitle(), "提示") << "only the prompt, no success alert";
    apps_.wechat->screen()->moveToFront();
    tapWhenShown(services::WeChatApp::PayTitle);
    waitFor([&] { return !game.successes.empty(); });
    advance(ui::TransitionDuration);
    EXPECT_EQ(game.successes, (std::vector<Caller::Success>{{"支付成功", "6"}}));
    EXPECT_EQ(topAlertTitle(), "微信支付成功");
    ui::Input::pressAlertButton(0);
    ui::Input::pressAlertButton("完成支付");
    advance(1);
    EXPECT_EQ(game.successes, (std::vector<Caller::Success>{{"支付成功", "6"}, {"WX", "6"}}));
    EXPECT_TRUE(game.failures.empty());
}

TEST_F(PaymentRoadsTest, PlatformCurrencyDebitsOnceAndARefusalFailsOnce) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->rrBtn());
    waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    ui::Input::tap(centre->payBtn());
    ui::Input::tap(centre->payBtn());
    EXPECT_EQ(topAlertTitle(), PayViewController::kPaymentUnderWay);
    waitFor([&] { return !game.successes.empty(); });
    advance(1);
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
    // The first game pays with WeChat; the player goes back to the game
    // while the WeChat app waits: the prompt closes the centre, the WeChat
    // app's answer is still to come.
    Caller first;
    auto one = pay(first, "6");
    ui::Input::tap(one->weixinPayBtn());
    ui::Input::tap(one->payBtn());
    waitFor([] { return ui::Input::findViewWithText("金额: ¥6.00") != nullptr; });
    auto wechat = apps_.wechat->screen();
    wechat->moveToBack();
    ui::Input::pressAlertButton("完成支付");
    advance(ui::TransitionDuration);

    // The game opens a second payment, with Alipay, meanwhile.
    Caller second;
    auto two = pay(second, "12");
    ASSERT_TRUE(two);
    two->payAction(*two->payBtn());
    tapWhenShown(services::AlipayApp::PayTitle);
    waitFor([&] { return !second.successes.empty(); });
    ui::Input::pressAlertButton(0);

    // Now the player goes back to the WeChat app and pays the first payment.
    wechat->moveToFront();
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

// A WeChat app that takes the pay request and never comes back: every centre
// goes once it has closed, the driver and the centres keep a small record of
// at most the latest kAnswersAwaited of those payments, and a late answer of
// one of them reaches its own caller once, shows its alert and the floating
// helper again; an answer of a payment forgotten before them reaches nobody.
TEST_F(PaymentRoadsTest, ClosedCentresGoWhileTheirWeChatAnswersAreAwaitedAndALateAnswerReachesItsCaller) {
    auto& app = ui::Application::shared();
    app.unregisterURLHandler("weixin");
    std::vector<std::string> requests;
    app.registerURLHandler("weixin", [&](const std::string& url) {
        requests.push_back(url);
        return true;
    });
    auto helper = std::make_shared<KVHelper>(ui::Rect{0, 0, 50, 50});
    window_->addSubview(helper);

    constexpr std::size_t kPayments = PayPlug::kAnswersAwaited + 4;
    std::vector<Caller> callers(kPayments);
    std::vector<std::weak_ptr<PayViewController>> centres;
    std::vector<std::string> prepayids;
    for (std::size_t i = 0; i < kPayments; ++i) {
        auto centre = pay(callers[i], std::to_string(i + 1));
        ASSERT_TRUE(centre);
        centres.push_back(centre);
        ui::Input::tap(centre->weixinPayBtn());
        ui::Input::tap(centre->payBtn());
        centre.reset();
        waitFor([&] { return requests.size() == i + 1; });
        auto sent = services::WeChatApp::readPayRequest(requests.back());
        ASSERT_TRUE(sent);
        prepayids.push_back(sent->query["prepayId"]);
        ASSERT_TRUE(ui::Input::pressAlertButton("完成支付"));
        advance(ui::TransitionDuration);
        EXPECT_EQ(callers[i].successes, (std::vector<Caller::Success>{{"WX", std::to_string(i + 1)}}));
        EXPECT_FALSE(root_->presentedViewController());
        EXPECT_LE(PayPlug::sharedInstance()->openPayments(), PayPlug::kAnswersAwaited);
        EXPECT_LE(PayViewController::paymentsHandedToDriver(), PayPlug::kAnswersAwaited);
    }
    advance(1);
    for (std::size_t i = 0; i < kPayments; ++i) EXPECT_TRUE(centres[i].expired()) << "centre " << i;

    const std::string scheme = *ShareVale::sharedInstance()->wxappID();
    auto answer = [&](std::size_t i, int code) {
        EXPECT_TRUE(app.receiveOpenURL(scheme + "://pay/?returnKey=" + prepayids[i] + "&ret=" + std::to_string(code),
                                       std::string(services::WXApi::SourceApplication)));
        advance(1);
    };
    const std::size_t last = kPayments - 1, earliest = kPayments - PayPlug::kAnswersAwaited;
    helper->setHidden(true);
    answer(last, -2);
    EXPECT_EQ(topAlertTitle(), "支付失败,用户取消支付");
    ui::Input::pressAlertButton(0);
    EXPECT_FALSE(helper->isHidden());
    answer(earliest, 0);
    EXPECT_EQ(topAlertTitle(), "微信支付成功");
    ui::Input::pressAlertButton(0);
    answer(last, 0);  // answered already
    answer(0, 0);     // forgotten
    answer(earliest - 1, 0);
    EXPECT_FALSE(app.topAlert());

    for (std::size_t i = 0; i < kPayments; ++i) {
        SCOPED_TRACE(i);
        const std::string money = std::to_string(i + 1);
        std::vector<Caller::Success> successes{{"WX", money}};
        if (i == earliest) successes.push_back({"支付成功", money});
        EXPECT_EQ(callers[i].successes, successes);
        if (i == last) {
            ASSERT_EQ(callers[i].failures.size(), 1u);
            EXPECT_FALSE(orderNumberOf(callers[i].failures[0].message, "用户取消").empty());
            EXPECT_EQ(callers[i].failures[0].money, money);
        } else {
            EXPECT_TRUE(callers[i].failures.empty());
        }
    }
    EXPECT_EQ(PayPlug::sharedInstance()->openPayments(), PayPlug::kAnswersAwaited - 2);
    EXPECT_EQ(PayViewController::paymentsHandedToDriver(), PayPlug::kAnswersAwaited - 2);
}

// A centre closed by its back arrow while the Alipay app holds its order goes;
// the app's answer still reaches the caller once, with the order number.
TEST_F(PaymentRoadsTest, ACentreClosedWhileTheAlipayAppHoldsItsOrderGoesAndTheAnswerStillReachesTheCaller) {
    Caller game;
    auto centre = pay(game, "6");
    ui::Input::tap(centre->payBtn());
    waitFor([] { return ui::Input::findViewWithText(services::AlipayApp::PayTitle) != nullptr; });
    apps_.alipay->screen()->moveToBack();
    centre->popAction();
    advance(ui::TransitionDuration);
    EXPECT_FALSE(root_->presentedViewController());
    std::weak_ptr<PayViewController> closed = centre;
    centre.reset();
    advance(1);
    EXPECT_TRUE(closed.expired());
    EXPECT_EQ(PayViewController::paymentsHandedToDriver(), 1u);

    apps_.alipay->screen()->moveToFront();
    tapWhenShown(services::AlipayApp::PayTitle);
    waitFor([&] { return !game.successes.empty(); });
    advance(1);
    ASSERT_EQ(game.successes.size(), 1u);
    EXPECT_FALSE(orderNumberOf(game.successes[0].message, "支付成功").empty());
    EXPECT_EQ(game.successes[0].money, "6");
    EXPECT_TRUE(game.failures.empty());
    EXPECT_EQ(PayViewController::paymentsHandedToDriver(), 0u);
    EXPECT_EQ(PayPlug::sharedInstance()->openPayments(), 0u);
}

}  // namespace
