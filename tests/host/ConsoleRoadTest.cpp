// The main road as a person at the console walks it, against the devserver:
// after a logout the login form comes back filled with the last account, and
// the person erases it to register a second account, then to log in as the
// first again.
#include <gtest/gtest.h>

#include <algorithm>

#include "HostFixture.h"
#include "host/GameConsole.h"
#include "platform/ui/Console.h"
#include "platform/ui/NavigationController.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/UserHtmlVC.h"
#include "tests/networing/NetworingFixture.h"
#include "tests/support/DevServer.h"

namespace {

using testsupport::DevServer;

class ConsoleRoadTest : public hosttest::AppTest {
protected:
    ConsoleRoadTest() : AppTest(DevServer::shared().port(), "com.qxlum.portal" + std::to_string(::getpid())) {}
    void SetUp() override {
        AppTest::SetUp();
        DevServer::shared().reset(true);
        installGameCommands([this](const std::string& line) { said.push_back(line); });
        if (privateSecretService()) ShareVale::sharedInstance()->setPassWord(std::nullopt);
    }
    void TearDown() override {
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
        if (privateSecretService()) ShareVale::sharedInstance()->setPassWord(std::nullopt);
        ui::Console::removeAddedCommands();
        AppTest::TearDown();
    }

    // Runs each line as a person types it; each must be answered "ok...".
    static void enter(std::initializer_list<const char*> lines) {
        for (const char* line : lines) {
            const std::string answer = ui::Console::execute(line);
            EXPECT_EQ(answer.rfind("ok", 0), 0u) << line << ": " << answer;
        }
    }
    // Until the panel shows its form.
    static bool formShown() {
        return runUntil([] {
            auto panel = KVAlterLoginVC::openPanel();
            return panel && panel->loginView() && !panel->loginView()->isHidden() &&
                   panel->loginView()->UsingStyle() == KVUsingStyleLoginForm;
        });
    }
    // The portal on screen, then a quick registration as `name` through the
    // login panel, until the page reads `name` as its player.
    bool registeredOnThePortal(const std::string& name, const std::string& password) {
        launch();
        enter({"scroll 100 300 1125 0"});
        if (!portalLoaded()) return false;
        enter({"tap 登录"});
        if (!formShown()) return false;
        const std::vector<std::string> lines = {"tap 快速注册", "tap 输入用户名", "type " + name,
                                                "tap 8-16位字符组成", "type " + password, "tap 完成注册"};
        for (const auto& line : lines) enter({line.c_str()});
        return loggedInAs(name);
    }
    static std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : DevServer::shared().requests()) n += r["path"] == path;
        return n;
    }
    // Until the page reads `name` as its player (the panel answered, paused
    // and faded out).
    bool loggedInAs(const std::string& name) {
        runUntil([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
        advance(KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds + 0.5);
        return runUntil([&] {
            return portal() && portal()->webView()->pageText().find("当前用户: " + name) != std::string::npos;
        });
    }
};

TEST_F(ConsoleRoadTest, AfterALogoutTheFilledFormIsErasedForAnotherAccount) {
    if (!privateSecretService()) GTEST_SKIP() << "the form is filled from the private Secret Service";
    ASSERT_TRUE(registeredOnThePortal("first01", "pw111111"));

    // The form comes back with first01 and its password (as dots).
    enter({"game logout", "tap 登录"});
    ASSERT_TRUE(formShown());
    EXPECT_EQ(ui::Console::execute("tap pw111111"), "no visible view shows \"pw111111\"\n");
    enter({"tap 快速注册", "tap first01", "clear", "type second02", "tap ••••••••", "clear", "type pw222222",
           "tap 完成注册"});
    ASSERT_TRUE(loggedInAs("second02"));

    enter({"game logout", "tap 登录"});
    ASSERT_TRUE(formShown());
    enter({"tap second02", "clear", "type first01", "tap ••••••••", "clear", "type pw111111", "tap 进入游戏"});
    ASSERT_TRUE(loggedInAs("first01"));

    EXPECT_EQ(requestsTo("sdk/registernew.php"), 2u);
}

// A game asks for a payment while the automatic login's panel is up (0.5 and
// 1 s after `tap 登录`: the panel shows the login under way) or fading out
// (2 s after): the centre opens in the window the panel hands back, so it is
// there once the panel has gone; the player pays and the game hears it. While
// that centre is open, `game pay` opens no second one.
TEST_F(ConsoleRoadTest, APaymentAskedForDuringTheAutomaticLoginIsThereOnceThePanelHasGone) {
    if (!privateSecretService()) GTEST_SKIP() << "the automatic login reads the password from the Secret Service";
    const auto heard = [this](const std::string& start) {
        return static_cast<std::size_t>(std::count_if(
            said.begin(), said.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    };
    const auto shows = [](const std::string& text) {
        return ui::Console::execute("show").find(text) != std::string::npos;
    };
    ASSERT_TRUE(registeredOnThePortal("payer01", "pw111111"));

    for (const double after : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE("game pay " + std::to_string(after) + " s after tap 登录");
        said.clear();
        const std::size_t loginsBefore = requestsTo("sdk/login.php");
        enter({"tap 登录"});
        // The stored account logs in at once: the version check, then the
        // login, answered at once on the manual clock.
        ASSERT_TRUE(runUntil([&] {
            return requestsTo("sdk/login.php") == loginsBefore + 1 &&
                   NetWorkManager::sharedInstance()->requestsInFlight() == 0;
        }));
        advance(after);
        ASSERT_TRUE(KVAlterLoginVC::openPanel()) << "the panel is still up";
        EXPECT_EQ(ui::Console::execute("game pay 6").rfind("ok: payment centre opened for 6 yuan", 0), 0u);
        advance(KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds);
        ASSERT_TRUE(runUntil([] { return !KVAlterLoginVC::openPanel(); }));
        ASSERT_TRUE(shows("充值中心")) << ui::Console::execute("show");
        EXPECT_EQ(ui::Console::execute("game pay 6"),
                  "game pay: a payment centre is open already: pay there, or close it first (tap "
                  "KVBSNAV_backArrow)\n");

        enter({"tap 立即支付"});
        ASSERT_TRUE(runUntil([&] { return shows("\"确认付款\""); })) << ui::Console::execute("show");
        enter({"tap 确认付款"});
        ASSERT_TRUE(runUntil([&] { return heard("game: payment") > 0; }));
        EXPECT_EQ(heard("game: payment succeeded:"), 1u) << said.front();
        advance(2);
        EXPECT_EQ(heard("game: payment"), 1u);
        // Back to the game: the next round opens a new centre.
        enter({"alert 确定", "tap KVBSNAV_backArrow"});
        advance(1);
        ASSERT_FALSE(shows("充值中心")) << ui::Console::execute("show");
    }
}

// The helper docks half off the screen's edge: a tap by its image reaches
// the half that shows. Two taps free it and open its ring; a tap on a quarter
// of the ring opens that quarter's page.
TEST_F(ConsoleRoadTest, TheFloatingHelperOpensByTapsOnItsImage) {
    launch();
    enter({"scroll 100 300 1125 0"});
    ASSERT_TRUE(portalLoaded());
    enter({"game helper"});
    auto window = ui::Application::shared().keyWindow();
    std::shared_ptr<KVHelper> helper;
    for (const auto& v : window->subviews())
        if (auto h = std::dynamic_pointer_cast<KVHelper>(v)) helper = h;
    ASSERT_TRUE(helper);
    ASSERT_EQ(helper->STATU(), KVHelperStateDocked);

    enter({"tap HelpBtn_stop"});
    EXPECT_EQ(helper->STATU(), KVHelperStateClosed);
    enter({"tap HelpBtn_WaitShow"});
    ASSERT_EQ(helper->STATU(), KVHelperStateOpen);

    // The left quarter: 60 points left of the ring's centre.
    const ui::Rect ring = helper->frame();
    enter({("tap " + std::to_string(static_cast<int>(ring.midX()) - 60) + " " +
            std::to_string(static_cast<int>(ring.midY())))
               .c_str()});
    advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root()->presentedViewController());
    ASSERT_TRUE(nav);
    ASSERT_FALSE(nav->viewControllers().empty());
    auto page = std::dynamic_pointer_cast<UserHtmlVC>(nav->viewControllers().front());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->style(), KVUserPageService);
}

}  // namespace
