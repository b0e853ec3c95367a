// A person at the console pays with WeChat as on a phone: the WeChat app comes
// to the front with the order and takes the taps while the game's prompt waits
// behind it; the person pays there, is back at the game, answers the prompt,
// and the game hears both reports once each. In one process on the manual
// clock against the devserver.
#include <gtest/gtest.h>

#include <algorithm>

#include "HostFixture.h"
#include "host/GameConsole.h"
#include "platform/services/AlipaySDK.h"
#include "platform/ui/Console.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/PaySDK/PayPlug.h"
#include "tests/support/DevServer.h"

namespace {

using testsupport::DevServer;

class ConsolePaymentTest : public hosttest::AppTest {
protected:
    ConsolePaymentTest() : AppTest(DevServer::shared().port(), "com.qxlum.portal" + std::to_string(::getpid())) {}
    void SetUp() override {
        AppTest::SetUp();
        DevServer::shared().reset(true);
        DevServer::shared().setState({{"accounts", {{{"name", "payer"}, {"password", "pw123456"}}}}});
        ShareVale::sharedInstance()->setUserName(std::string("payer"));
        installGameCommands([this](const std::string& line) { said.push_back(line); });
    }
    void TearDown() override {
        ui::Console::removeAddedCommands();
        advance(5);
        PayPlug::distroyInstance();
        services::AlipaySDK::defaultService().resetForTesting();
        AppTest::TearDown();
    }

    static std::string run(const std::string& line) { return ui::Console::execute(line); }
    // The person waits until the screen shows `text`.
    static bool shown(const std::string& text) {
        return runUntil([&] { return run("show").find(text) != std::string::npos; });
    }
    std::size_t heard(const std::string& start) const {
        return static_cast<std::size_t>(std::count_if(
            said.begin(), said.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }
};

TEST_F(ConsolePaymentTest, PaidInTheWeChatAppFirstThenThePromptTheGameHearsEachReportOnce) {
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

}  // namespace
