// The payment apps' return URLs through the application delegate, in one
// process on the manual clock against the devserver: a game's Alipay payment
// comes back from the stand-in Alipay app through the delegate's open-URL
// callback to the game's success callback; URLs that are no payment app's
// answer are refused and change nothing.
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "platform/services/AlipayApp.h"
#include "platform/services/AlipaySDK.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/PaySDK/PayPlug.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDK.h"
#include "tests/support/DevServer.h"

namespace {

using testsupport::DevServer;
using Text = std::optional<std::string>;

class PaymentReturnTest : public hosttest::AppTest {
protected:
    PaymentReturnTest() : AppTest(DevServer::shared().port(), "com.qxlum.portal" + std::to_string(::getpid())) {}
    void SetUp() override {
        AppTest::SetUp();
        DevServer::shared().reset(true);
        DevServer::shared().setState({{"accounts", {{{"name", "payer"}, {"password", "pw123456"}}}}});
        ShareVale::sharedInstance()->setUserName(std::string("payer"));
    }
    void TearDown() override {
        advance(5);
        PayPlug::distroyInstance();
        services::AlipaySDK::defaultService().resetForTesting();
        AppTest::TearDown();
    }
    static bool shown(const std::string& text) {
        return runUntil([&] { return ui::Input::findViewWithText(text) != nullptr; });
    }
};

TEST_F(PaymentReturnTest, AlipaysAnswerReachesTheGameThroughTheDelegateAndForgedURLsAreRefused) {
    launch();
    ASSERT_TRUE(launcher() && launcher()->guideView());
    ui::Input::scroll(launcher()->guideView()->bigScrollView(), {3 * ui::Screen::main().bounds().width(), 0});
    ASSERT_TRUE(portalLoaded());

    std::vector<std::pair<Text, Text>> successes;
    int failures = 0;
    QXSDK::loadToPayVCWithroleid(
        std::string("r1"), std::string("6"), std::string("s1"), std::string("元宝"), std::nullopt, std::nullopt,
        [&](const Text& message, const Text& money) { successes.push_back({message, money}); },
        [&](const Text&, long, const Text&) { ++failures; });
    advance(ui::TransitionDuration);
    auto pay = ui::Input::findViewWithText("立即支付");
    ASSERT_TRUE(pay) << "the centre over the portal";
    ui::Input::tap(pay);
    ASSERT_TRUE(shown(services::AlipayApp::PayTitle));

    // Whatever else opens the application with a return URL is refused.
    auto& app = ui::Application::shared();
    const std::string forged = "QXAliPayScheme41://safepay/?payID=1&result=%7B%22resultStatus%22%3A%229000%22%7D";
    EXPECT_FALSE(app.receiveOpenURL(forged, std::string("com.example.other")));
    EXPECT_FALSE(app.receiveOpenURL("http://portal.localhost/", std::string(services::AlipaySDK::SourceApplication)));
    advance(1);
    EXPECT_TRUE(successes.empty());
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 1u);

    ui::Input::tap(ui::Input::findViewWithText(services::AlipayApp::PayTitle));
    ASSERT_TRUE(runUntil([&] { return !successes.empty(); }));
    advance(1);
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].first.value_or("").rfind("支付成功", 0), 0u);
    EXPECT_EQ(successes[0].second, "6");
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(services::AlipaySDK::defaultService().pendingPayments(), 0u);
}

}  // namespace
