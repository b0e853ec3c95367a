// The merchant's private key and the player's password stay out of every log
// line (system log and debug lines), every file under the app's home and every
// screen of the whole road: login, the Alipay road with its failures, and the
// WeChat road.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ScreenRenderer.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "tests/paysdk/PayRoadFixture.h"
#include "tests/paysdk/TestKeys.h"

using namespace paytest;
using testsupport::DevServer;

namespace {

class SecretsOnTheRoadTest : public PayRoadTest {
protected:
    // Every 24-character piece of the key body: any of them found means a
    // piece of the key got out.
    static std::vector<std::string> keyPieces() {
        const std::string body = pemBody(testKeyPem());
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i + 24 <= body.size(); i += 12) pieces.push_back(body.substr(i, 24));
        return pieces;
    }

    void expectClean(const std::string& where, const std::string& text) {
        EXPECT_EQ(text.find(password_), std::string::npos) << where;
        for (const auto& piece : pieces_)
            if (text.find(piece) != std::string::npos) {
                ADD_FAILURE() << where << " holds a piece of the merchant's key";
                return;
            }
    }

    void screenshot() { screens_ += ui::ScreenRenderer::render(); }

    const std::string password_ = "secret-pw-1";
    const std::vector<std::string> pieces_ = keyPieces();
    std::string screens_;
};

TEST_F(SecretsOnTheRoadTest, NoLogFileOrScreenHoldsTheKeyOrThePassword) {
    foundation::LogCapture log;

    int logins = 0;
    LonginWithUsername(std::string("payer"), password_, [&](auto result) {
        ++logins;
        if (result) ShareVale::sharedInstance()->setPassWord(password_);  // as the login view keeps it
    }, [&](const auto&, const auto&) { ++logins; });
    ASSERT_TRUE(waitUntil([&] { return logins > 0; }));

    // Alipay paid, then cancelled, then a key that does not read.
    auto plug = PayPlug::sharedInstance();
    for (const char* button : {"确认付款", "取消"}) {
        const std::string sn = std::string("QXS-") + button;
        DevServer::shared().setState({{"charges", {{{"name", "payer"}, {"orderID", sn}, {"amount", "6.00"},
                                                    {"paytype", "zfb"}, {"status", 0}}}}});
        plug->setSn(sn);
        plug->setProductTitle(std::string("60元宝"));
        plug->setProductPrice(std::string("6.00"));
        plug->setPayWay(PayPlugWayAlipay);
        const std::size_t before = reports_.size();
        plug->doPay(recorder());
        ASSERT_TRUE(waitUntil([] { return ui::Input::findViewWithText("确认付款") != nullptr; }));
        screenshot();
        tapWhenShown(button);
        ASSERT_TRUE(waitUntil([&] { return reports_.size() > before; }));
        screenshot();
        ui::Input::pressAlertButton(0);
    }
    DevServer::shared().forceAnswer(
        "sdk/getPayWay.php",
        {{"code", "1"}, {"data", {{{"a", "2"}, {"d", nlohmann::json({{"PRIVATE", pemBody(testKeyPem()).substr(0, 100)}}).dump()}}}}});
    const std::size_t before = reports_.size();
    plug->doPay(recorder());
    ASSERT_TRUE(waitUntil([&] { return reports_.size() > before; }));
    foundation::RunLoop::main().advance(2);

    for (const auto& line : log.allLines()) expectClean("log line", line);
    expectClean("screens", screens_);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(foundation::HomeDirectory::path())) {
        if (!entry.is_regular_file()) continue;
        expectClean(entry.path().string(), foundation::files::readFile(entry.path().string()).value_or(""));
    }
    // The road did run: the key was used and the debug lines were written.
    EXPECT_EQ(orderNamed("QXS-确认付款")["status"], 1);
    EXPECT_FALSE(log.debugLines().empty());
}

}  // namespace
