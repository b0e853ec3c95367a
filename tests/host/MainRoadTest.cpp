// The whole main road in one process, on the manual clock, against the
// devserver: a fresh installation shows the guide, then the portal; the
// page's login button opens the SDK's login panel, a quick registration logs
// the player in and the page shows the name. A second start on the same home
// shows the advert, then the portal, and the login button logs the same
// player in by itself.
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "tests/networing/NetworingFixture.h"
#include "tests/support/DevServer.h"

namespace {

using testsupport::DevServer;

class MainRoadTest : public hosttest::AppTest {
protected:
    MainRoadTest() : AppTest(DevServer::shared().port(), "com.qxlum.portal" + std::to_string(::getpid())) {}
    void SetUp() override {
        AppTest::SetUp();
        DevServer::shared().reset(true);
        if (privateSecretService()) ShareVale::sharedInstance()->setPassWord(std::nullopt);
    }
    void TearDown() override {
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
        if (privateSecretService()) ShareVale::sharedInstance()->setPassWord(std::nullopt);
        AppTest::TearDown();
    }

    std::string pageText() const { return portal()->webView()->pageText(); }
    bool pageShows(const std::string& text) const {
        return runUntil([&] { return portal() && pageText().find(text) != std::string::npos; });
    }
    // Taps the page's login button and waits for the panel's login view.
    std::shared_ptr<KVAlterLoginVC> tapLoginOnThePage() {
        auto button = ui::Input::findViewWithText("登录");
        EXPECT_TRUE(button) << "the page's login button";
        if (!button) return nullptr;
        ui::Input::tap(button);
        std::shared_ptr<KVAlterLoginVC> panel;
        runUntil([&] {
            panel = KVAlterLoginVC::openPanel();
            return panel && panel->loginView() && !panel->loginView()->isHidden();
        });
        return panel;
    }
    static bool loginAnswered() {
        return runUntil([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    }
    static std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : DevServer::shared().requests()) n += r["path"] == path;
        return n;
    }
};

TEST_F(MainRoadTest, GuidePortalRegistrationThenAdvertPortalAutomaticLogin) {
    // ---- first start: a fresh home ---------------------------------------------
    launch();
    ASSERT_TRUE(launcher());
    auto guide = launcher()->guideView();
    ASSERT_TRUE(guide) << "the guide on the first run";
    ui::Input::scroll(guide->bigScrollView(), {3 * ui::Screen::main().bounds().width(), 0});
    ASSERT_TRUE(portalLoaded());
    EXPECT_TRUE(pageShows("当前用户: 未登录"));
    EXPECT_EQ(requestsTo("index.php"), 1u) << "the portal; no advert request on the first run";

    auto panel = tapLoginOnThePage();
    ASSERT_TRUE(panel) << "the login panel over the page";
    // A second tap while the panel is open opens no second panel.
    ui::Input::tap(ui::Input::findViewWithText("登录"));
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);

    auto login = panel->loginView();
    ui::Input::tap(login->quickRegistBtn());
    ASSERT_EQ(login->UsingStyle(), KVUsingStyleQuickRegister);
    ui::Input::tap(login->UserNameTF());
    ui::Input::type("road'ner");
    ui::Input::tap(login->LoginPasswordTF());
    ui::Input::type("pw123456");
    ui::Input::tap(login->EnterButton());
    ASSERT_TRUE(runUntil([] { return requestsTo("sdk/login.php") == 1; })) << "registration, then login";
    ASSERT_TRUE(loginAnswered());
    advance(KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds + 0.5);
    ASSERT_TRUE(pageShows("当前用户: road'ner")) << pageText();
    EXPECT_FALSE(KVAlterLoginVC::openPanel());
    EXPECT_EQ(requestsTo("sdk/registernew.php"), 1u);

    // ---- second start on the same home -------------------------------------------
    if (!privateSecretService()) GTEST_SKIP() << "the automatic login needs the private Secret Service";
    ShareVale::distroyInstance();
    startProcess();
    launch();
    ASSERT_TRUE(launcher());
    EXPECT_FALSE(launcher()->guideView());
    auto advert = launcher()->advertView();
    ASSERT_TRUE(advert) << "the advert on a later run";
    ASSERT_TRUE(runUntil([&] { return advert->image() && advert->image()->size() == ui::Size{320, 568}; }))
        << "the devserver's advert image";
    advance(4);
    ASSERT_TRUE(portalLoaded());
    EXPECT_TRUE(pageShows("当前用户: 未登录"));

    panel = tapLoginOnThePage();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoggingIn) << "the stored account logs in by itself";
    ASSERT_TRUE(runUntil([] { return requestsTo("sdk/login.php") == 2; }));
    ASSERT_TRUE(loginAnswered());
    advance(KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds + 0.5);
    EXPECT_TRUE(pageShows("当前用户: road'ner")) << pageText();
}

}  // namespace
