// A host that floats the helper before any call of the SDK's facade (this
// program does not link the facade): a helper page that asks for a new login
// is closed, the player is logged out as the facade's logout does it, and a
// login panel follows, with no login callbacks to call.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/UserHtmlVC.h"
#include "tests/networing/DevServerFixture.h"

using foundation::RunLoop;
using testsupport::DevServer;

namespace {

class HelperPageLogoutTest : public DevServerTest {
protected:
    void TearDown() override {
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
        RunLoop::main().advance(1);
        DevServerTest::TearDown();
    }
};

TEST_F(HelperPageLogoutTest, ReLoadLoginAfterLoadToViewAloneClosesThePageAndLogsThePlayerOut) {
    RunLoop::main().useManualClock();
    auto host = ui::Window::create(ui::Screen::main().bounds());
    auto root = ui::ViewController::create();
    host->setRootViewController(root);
    host->makeKeyAndVisible();
    auto store = ShareVale::sharedInstance();
    store->setUserName(std::string("player01"));
    store->setLoginStyle(LoginStyleLoggedIn);

    auto helper = KVHelper::loadToView(host);
    ASSERT_TRUE(helper);
    helper->setNEXTVC(KVHelperSectorRight);
    helper->setIsSuccess(true);
    helper->GOTOUSERVC();
    RunLoop::main().advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<UserHtmlVC>(nav->topViewController());
    ASSERT_TRUE(page);
    // The logout hides the helper whatever showed it meanwhile.
    helper->setHidden(false);

    // The page's script object asks, as the page does.
    auto object = UserHtmlVC::create();
    object->setVc(page);
    object->reLoadLogin();
    RunLoop::main().advance(1);
    EXPECT_FALSE(root->presentedViewController()) << "the page is closed";
    EXPECT_TRUE(helper->isHidden());
    EXPECT_EQ(store->loginStyle(), LoginStyleLoggedOut);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] {
            for (const auto& r : DevServer::shared().requests())
                if (r["path"] == "sdk/logout.php") return true;
            return false;
        },
        20))
        << "the logout notice";
    EXPECT_TRUE(KVAlterLoginVC::openPanel()) << "a login panel follows";
}

}  // namespace
