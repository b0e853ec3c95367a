// The fixture of the payment-road tests: the devserver as the SDK server, the
// merchant's server and the providers' servers; the stand-in payment apps
// installed as at the application's start; a fresh payment driver and fresh
// client libraries; the manual clock; and an application delegate that routes
// return URLs as the SDK facade does (the WeChat app id's scheme to the
// WeChat library with the driver as receiver, "QXAliPayScheme<gameID>" with
// host "safepay" to the Alipay library), compared exactly on the text the
// application received.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URL.h"
#include "platform/services/AlipayApp.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/PaymentApps.h"
#include "platform/services/PaymentAppScreen.h"
#include "platform/services/PaymentQueue.h"
#include "platform/services/ProductCatalogue.h"
#include "platform/services/WXApi.h"
#include "platform/services/WeChatApp.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Input.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/PaySDK/PayPlug.h"
#include "tests/networing/DevServerFixture.h"

namespace paytest {

// Routes the return URLs the application receives; records their texts.
class RoutingDelegate : public ui::ApplicationDelegate {
public:
    std::vector<std::string> received;

    std::optional<bool> applicationOpenURL(ui::Application&, const std::string& url,
                                           const std::optional<std::string>&) override {
        received.push_back(url);
        route(url);
        return true;
    }

    static void route(const std::string& url) {
        const auto colon = url.find(':');
        if (colon == std::string::npos) return;
        const std::string scheme = url.substr(0, colon);
        auto share = ShareVale::sharedInstance();
        if (share->wxappID() && scheme == *share->wxappID()) {
            services::WXApi::handleOpenURL(url, PayPlug::sharedInstance());
            return;
        }
        auto parsed = net::URL::parse(url);
        if (scheme == "QXAliPayScheme" + share->gameID().value_or("") && parsed && parsed->host() == "safepay")
            services::AlipaySDK::defaultService().processOrderWithPaymentResult(url, [](const nlohmann::json&) {});
    }
};

struct Report {
    unsigned long payWay;
    std::string status;
    std::optional<PayPlugError> error;
    PayPlugPaymentID payment;
};

class PayRoadTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        foundation::RunLoop::main().useManualClock();
        resetServices();
        apps_ = services::registerPaymentApps();
        router_ = std::make_shared<RoutingDelegate>();
        ui::Application::shared().setDelegate(router_);
        testsupport::DevServer::shared().setState(
            {{"accounts", {{{"name", "payer"}, {"password", "secret-pw-1"}, {"balance", 100}}}}});
        ShareVale::sharedInstance()->setUserName(std::string("payer"));
    }

    void TearDown() override {
        foundation::RunLoop::main().advance(5);
        resetServices();
        apps_ = {};
        router_.reset();
        DevServerTest::TearDown();
    }

    static void resetServices() {
        PayPlug::distroyInstance();
        services::AlipaySDK::defaultService().resetForTesting();
        services::WXApi::resetForTesting();
        services::PaymentQueue::defaultQueue().resetForTesting();
        services::ProductCatalogue::shared().clear();
        ui::Application::shared().resetForTesting();
    }

    // The driver's result callback, recording every report.
    PayPlugResultBlock recorder() {
        return [this](unsigned long way, const std::string& status, const std::optional<PayPlugError>& error,
                      PayPlugPaymentID payment) { reports_.push_back({way, status, error, payment}); };
    }

    // Runs the loop (the network included) until `condition` holds.
    static bool waitUntil(const std::function<bool()>& condition) {
        return foundation::RunLoop::main().runUntil(condition, 20);
    }

    // Waits for a payment app's screen to show `text`, then taps it.
    static void tapWhenShown(const std::string& text) {
        ASSERT_TRUE(waitUntil([&] { return ui::Input::findViewWithText(text) != nullptr; })) << "no " << text;
        ui::Input::tap(ui::Input::findViewWithText(text));
    }

    static std::string topAlertTitle() {
        auto alert = ui::Application::shared().topAlert();
        return alert && alert->title() ? *alert->title() : "";
    }

    static nlohmann::json orderNamed(const std::string& id) {
        const nlohmann::json state = testsupport::DevServer::shared().state();
        for (const auto& o : state["orders"])
            if (o["orderID"] == id) return o;
        return nullptr;
    }

    static std::vector<nlohmann::json> notices() {
        auto state = testsupport::DevServer::shared().state();
        return state["notices"].get<std::vector<nlohmann::json>>();
    }

    services::InstalledPaymentApps apps_;
    std::shared_ptr<RoutingDelegate> router_;
    std::vector<Report> reports_;
};

}  // namespace paytest
