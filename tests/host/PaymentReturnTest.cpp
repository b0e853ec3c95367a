// The payment apps' return URLs through the application delegate, in one
// process on the manual clock against the devserver: a game's Alipay payment
// comes back from the stand-in Alipay app through the delegate's open-URL
// callback to the game's success callback; URLs that are no payment app's
// answer are refused and change nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "HostFixture.h"
#include "host/GameConsole.h"
#include "platform/ui/Console.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "platform/services/AlipayApp.h"
#include "platform/services/AlipaySDK.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/PaySDK/PayPlug.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDK.h"
#include "sdk/view/KVBASENav.h"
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
        ui::Console::removeAddedCommands();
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

// The console's "game" command plays the hosting game: a person at the
// terminal reaches the payment centre, the role report, the logout and the
// helper through the facade, and hears what the game's callbacks heard.
TEST_F(PaymentReturnTest, TheConsolesGameCommandPaysReportsTheRoleFloatsTheHelperAndLogsOut) {
    installGameCommands([this](const std::string& line) { said.push_back(line); });
    launch();
    ui::Input::scroll(launcher()->guideView()->bigScrollView(), {3 * ui::Screen::main().bounds().width(), 0});
    ASSERT_TRUE(portalLoaded());
    EXPECT_NE(ui::Console::execute("help").find("game pay MONEY [PRODUCT]"), std::string::npos);

    EXPECT_EQ(ui::Console::execute("game pay"), "game pay needs an amount in yuan, e.g. game pay 6\n");
    // What is no amount is refused at the console: the centre does not open.
    const std::vector<std::string> noAmounts = {"abc", "-1",  "1e30", "0",
                                                "0.00", "6.", ".5", "6元", std::string(200'000, '9') + "x"};
    for (const auto& money : noAmounts)
        EXPECT_EQ(ui::Console::execute("game pay " + money),
                  "game pay: " + ui::Console::quoted(money) +
                      " is no amount: give yuan as digits with an optional fraction, above 0 (6, 0.01)\n")
            << money.substr(0, 20);
    EXPECT_FALSE(root()->presentedViewController());
    EXPECT_EQ(ui::Console::execute("game pay 6 月卡"), "ok: payment centre opened for 6 yuan (月卡)\n");
    advance(ui::TransitionDuration);
    ui::Input::tap(ui::Input::findViewWithText("立即支付"));
    ASSERT_TRUE(shown(services::AlipayApp::PayTitle));
    EXPECT_TRUE(ui::Input::findViewWithText("商品: 月卡"));
    ui::Input::tap(ui::Input::findViewWithText(services::AlipayApp::PayTitle));
    auto heard = [this](const std::string& start) {
        return std::count_if(said.begin(), said.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    ASSERT_TRUE(runUntil([&] { return heard("game: payment succeeded: \"支付成功") == 1; }));
    advance(1);
    EXPECT_EQ(heard("game: payment"), 1);
    EXPECT_NE(said.back().find("money \"6\""), std::string::npos) << said.back();
    ui::Input::pressAlertButton(0);

    EXPECT_EQ(ui::Console::execute("game role"), "ok: role reported\n");
    ASSERT_TRUE(runUntil([&] { return heard("game: role report status ") == 1; }));
    EXPECT_EQ(heard("game: role report status 1"), 1);

    EXPECT_EQ(ui::Console::execute("game helper"), "ok: helper floating\n");
    const auto& floating = ui::Application::shared().keyWindow()->subviews();
    EXPECT_EQ(std::count_if(floating.begin(), floating.end(),
                            [](const ui::ViewRef& v) { return std::dynamic_pointer_cast<KVHelper>(v) != nullptr; }),
              1);

    EXPECT_EQ(ui::Console::execute("game logout"), "ok: logged out\n");
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), LoginStyleLoggedOut);
    EXPECT_EQ(ui::Console::execute("game dance"), "game: pay MONEY [PRODUCT] | role | logout | helper\n");
}

// A person at the console pays with WeChat as on a phone: the WeChat app comes
// to the front with the order and takes the taps while the game's prompt waits
// behind it; the person pays there, is back at the game, answers the prompt,
// and the game hears both reports once each. In one process on the manual
// clock against the devserver.
TEST_F(PaymentReturnTest, AtTheConsoleTheWeChatAppIsPaidFirstThenThePromptAndTheGameHearsEachReportOnce) {
    installGameCommands([this](const std::string& line) { said.push_back(line); });
    const auto run = [](const std::string& line) { return ui::Console::execute(line); };
    // The person waits until the screen shows `text`.
    const auto shown = [&](const std::string& text) {
        return runUntil([&] { return run("show").find(text) != std::string::npos; });
    };
    const auto heard = [this](const std::string& start) {
        return static_cast<std::size_t>(std::count_if(
            said.begin(), said.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    };
    launch();
    ASSERT_TRUE(launcher() && launcher()->guideView());
    ui::Input::scroll(launcher()->guideView()->bigScrollView(), {3 * ui::Screen::main().bounds().width(), 0});
    ASSERT_TRUE(portalLoaded());

    EXPECT_EQ(run("game pay 6"), "ok: payment centre opened for 6 yuan (元宝)\n");
    EXPECT_EQ(run("wait 1"), "ok\n");
    EXPECT_EQ(run("tap 微信支付").rfind("ok: Button", 0), 0u);
    EXPECT_EQ(run("tap 立即支付").rfind("ok: Button", 0), 0u);

    // The WeChat app is in front with the order; the game and its prompt
    // wait behind it.
    ASSERT_TRUE(shown("\"金额: ¥6.00\""));
    std::string screen = run("show");
    EXPECT_NE(screen.find("\"商品: 元宝\""), std::string::npos) << screen;
    EXPECT_EQ(screen.find("充值中心"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("alert"), std::string::npos) << screen;
    EXPECT_EQ(run("alert 完成支付"), "no alert on screen\n");
    EXPECT_EQ(run("tap 立即支付").rfind("ok: Button", 0), 0u);

    // Back at the game: the driver's alert of the answer above the prompt.
    ASSERT_TRUE(runUntil([&] { return heard("game: payment succeeded: \"支付成功\"") == 1; }));
    screen = run("show");
    const auto success = screen.find("alert \"微信支付成功\" [确定]");
    const auto prompt = screen.find("alert \"提示\" \"请在微信页面完成支付操作\" [取消支付] [完成支付]");
    ASSERT_NE(success, std::string::npos) << screen;
    ASSERT_NE(prompt, std::string::npos) << screen;
    EXPECT_LT(prompt, success);
    EXPECT_EQ(screen.find("\"金额: ¥6.00\""), std::string::npos) << screen;
    EXPECT_EQ(run("alert 确定"), "ok\n");
    EXPECT_EQ(run("alert 完成支付"), "ok\n");
    EXPECT_EQ(run("wait 1"), "ok\n");

    EXPECT_EQ(heard("game: payment succeeded: \"WX\", money \"6\""), 1u);
    EXPECT_EQ(heard("game: payment succeeded: \"支付成功\", money \"6\""), 1u);
    EXPECT_EQ(heard("game: payment"), 2u);
    EXPECT_EQ(run("alert 确定"), "no alert on screen\n");
    EXPECT_EQ(run("show").find("充值中心"), std::string::npos) << "the centre closed";
}

// The console's `game pay` opens one centre at a time, and what the game
// hears quotes the typed amount short; the game's own calls into the SDK open
// a centre at each call, as for any game.
TEST_F(PaymentReturnTest, GamePayOpensOneCentreAtATimeAndItsLinesQuoteTheAmountShort) {
    installGameCommands([this](const std::string& line) { said.push_back(line); });
    const auto run = [](const std::string& line) { return ui::Console::execute(line); };
    const auto centres = [] {
        std::size_t n = 0;
        for (auto shown = ui::Application::shared().keyWindow()->rootViewController(); shown;
             shown = shown->presentedViewController())
            n += std::dynamic_pointer_cast<KVBASENav>(shown) != nullptr;
        return n;
    };
    launch();
    ASSERT_TRUE(launcher() && launcher()->guideView());
    ui::Input::scroll(launcher()->guideView()->bigScrollView(), {3 * ui::Screen::main().bounds().width(), 0});
    ASSERT_TRUE(portalLoaded());

    const std::string amount(5000, '1');
    EXPECT_EQ(run("game pay " + amount),
              "ok: payment centre opened for " + ui::Console::shortened(amount) + " yuan (元宝)\n");
    EXPECT_EQ(run("wait 1"), "ok\n");
    EXPECT_EQ(run("tap 立即支付").rfind("ok: Button", 0), 0u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "game: payment failed: code -100, \"" + std::string(PayViewController::kAmountRefused) +
                           "\", money " + ui::Console::quoted(amount));
    EXPECT_EQ(centres(), 1u);

    for (const char* again : {"game pay 6", "game pay 7 宝石"})
        EXPECT_EQ(run(again),
                  "game pay: a payment centre is open already: pay there, or close it first (tap "
                  "KVBSNAV_backArrow)\n");
    EXPECT_EQ(centres(), 1u);

    QXSDK::loadToPayVCWithroleid(std::string("r1"), std::string("6"), std::string("s1"), std::string("元宝"),
                                 std::nullopt, std::nullopt, {}, {});
    EXPECT_EQ(centres(), 2u) << "a game's own call opens its centre";
    run("wait 1");
    EXPECT_EQ(run("tap KVBSNAV_backArrow").rfind("ok", 0), 0u);
    run("wait 1");
    EXPECT_EQ(run("tap KVBSNAV_backArrow").rfind("ok", 0), 0u);
    run("wait 1");
    EXPECT_EQ(centres(), 0u);
    EXPECT_EQ(run("game pay 6"), "ok: payment centre opened for 6 yuan (元宝)\n");
    EXPECT_EQ(centres(), 1u);
}

}  // namespace
