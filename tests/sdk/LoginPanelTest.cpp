// The login road through the facade against the devserver, on the manual
// clock: the version check and its offers, the form, quick registration and
// automatic login, refusals, closing, leaving the retry offer, one panel at a
// time, and the hand-back of the host's window and helpers.
#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "tests/sdk/FacadeFixture.h"

using foundation::RunLoop;
using testsupport::DevServer;

namespace {

// The panel, its window and its login view, watched until they have gone.
struct Lifetimes {
    explicit Lifetimes(const std::shared_ptr<KVAlterLoginVC>& panel)
        : panel(panel), window(panel->keyWindow()), loginView(panel->loginView()) {}
    void expectGone() const {
        EXPECT_FALSE(panel.lock()) << "the panel outlived its closing";
        EXPECT_FALSE(window.lock()) << "the panel's window outlived its closing";
        EXPECT_FALSE(loginView.lock()) << "the login view outlived its closing";
    }
    std::weak_ptr<KVAlterLoginVC> panel;
    std::weak_ptr<ui::Window> window;
    std::weak_ptr<KVLoginView> loginView;
};

class LoginPanelTest : public FacadeTest {
protected:
    // Types the account into the shown form and taps the enter button.
    static void typeAndEnter(const std::shared_ptr<KVAlterLoginVC>& panel, const std::string& name,
                             const std::string& password) {
        auto login = panel->loginView();
        login->UserNameTF()->setText(std::string());
        login->LoginPasswordTF()->setText(std::string());
        ui::Input::tap(login->UserNameTF());
        ui::Input::type(name);
        ui::Input::tap(login->LoginPasswordTF());
        ui::Input::type(password);
        ui::Input::tap(login->EnterButton());
    }

    // After the answer: the two-second pause and the one-second fade.
    static void finishLogin() {
        waitForAnswers();
        RunLoop::main().advance(3.0);
    }

    // The panel has gone and the host's window is key again at its own level.
    void expectHandedBack() {
        EXPECT_FALSE(KVAlterLoginVC::openPanel());
        EXPECT_TRUE(host_->isKeyWindow());
        EXPECT_EQ(host_->windowLevel(), ui::WindowLevelNormal);
        EXPECT_EQ(ui::Application::shared().windows().size(), 1u);
    }

    static void expectSignedSuccess(const LoginOutcomes& outcomes, const std::string& name) {
        ASSERT_EQ(outcomes.successes.size(), 1u);
        const auto& s = outcomes.successes[0];
        EXPECT_EQ(s.userName, Text(name));
        ASSERT_TRUE(s.loginTime);
        EXPECT_EQ(s.sign, Text(md5String("username=" + name + "&appkey=qxdevsign&logintime=" + *s.loginTime)));
        EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), LoginStyleLoggedIn);
        EXPECT_EQ(ShareVale::sharedInstance()->userName(), Text(name));
    }
};

TEST_F(LoginPanelTest, FirstLoginByTheFormReachesTheHostOnceAndHandsTheWindowBack) {
    addAccount("player01", "pw123456");
    auto outcomes = openLogin();
    // The first opening records the first start before the version request.
    auto& defaults = foundation::UserDefaults::standard();
    EXPECT_TRUE(defaults.boolean("QXSDKFirstStart"));
    auto panel = KVAlterLoginVC::openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->keyWindow()->isKeyWindow());
    EXPECT_EQ(panel->keyWindow()->windowLevel(), ui::WindowLevelAlert);
    ASSERT_TRUE(panel->activityView());
    EXPECT_TRUE(panel->activityView()->isAnimating());
    EXPECT_TRUE(panel->loginView()->isHidden());

    panel = panelWithLoginView();
    EXPECT_EQ(requestsTo("sdk/update.php").at(0)["d"], "-1");
    EXPECT_FALSE(panel->activityView());
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    typeAndEnter(panel, "player01", "pw123456");
    const Lifetimes lifetimes(panel);
    panel.reset();
    finishLogin();

    expectSignedSuccess(*outcomes, "player01");
    EXPECT_TRUE(outcomes->failures.empty());
    expectHandedBack();
    lifetimes.expectGone();
    RunLoop::main().advance(10);
    EXPECT_EQ(outcomes->successes.size(), 1u);
}

TEST_F(LoginPanelTest, QuickRegistrationThenLoginReachesTheHostOnce) {
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    ui::Input::tap(panel->loginView()->quickRegistBtn());
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleQuickRegister);
    typeAndEnter(panel, "newbie01", "pw123456");
    waitFor([] { return !requestsTo("sdk/login.php").empty(); }, "the login after the registration");
    finishLogin();

    EXPECT_EQ(requestsTo("sdk/registernew.php").size(), 1u);
    expectSignedSuccess(*outcomes, "newbie01");
    EXPECT_TRUE(outcomes->failures.empty());
    expectHandedBack();
}

TEST_F(LoginPanelTest, NextOpeningLogsInAutomaticallyWithTheStoredAccount) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    addAccount("player01", "pw123456");
    auto first = openLogin();
    typeAndEnter(panelWithLoginView(), "player01", "pw123456");
    finishLogin();
    ASSERT_EQ(first->successes.size(), 1u);
    restart();  // a new process: the password comes from the keychain

    auto second = openLogin();
    auto panel = panelWithLoginView();
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoggingIn);
    waitFor([] { return requestsTo("sdk/login.php").size() == 2; }, "the automatic login");
    EXPECT_EQ(requestsTo("sdk/login.php")[1]["a"], "player01");
    EXPECT_EQ(requestsTo("sdk/login.php")[1]["b"], testsupport::DevServer::masked("pw123456"));
    finishLogin();
    expectSignedSuccess(*second, "player01");
    EXPECT_TRUE(second->failures.empty());
    EXPECT_EQ(first->successes.size(), 1u);
    expectHandedBack();
}

TEST_F(LoginPanelTest, RefusedAutomaticLoginBringsBackTheFormAndIsReportedOnce) {
    addAccount("player01", "pw123456");
    auto store = ShareVale::sharedInstance();
    store->setUserName(std::string("player01"));
    store->setPassWord(std::string("changed-pw"));
    store->setLoginStyle(LoginStyleLoggedIn);
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoggingIn);
    waitForAnswers();
    RunLoop::main().advance(5);
    ASSERT_EQ(outcomes->failures.size(), 1u);
    EXPECT_EQ(outcomes->failures[0].code, 0);
    // Without a Secret Service no password was kept, and an empty one is sent.
    EXPECT_EQ(outcomes->failures[0].message,
              Text(privateSecretService() ? "用户名或密码错误" : "用户名和密码不能为空"));
    EXPECT_TRUE(outcomes->successes.empty());
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "player01");
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);
}

TEST_F(LoginPanelTest, RefusalsReachTheFailureBlockOnceAndThePanelStaysOpen) {
    struct Case {
        const char* name;
        const char* fault;  // else the server refuses the password
        long code;
        const char* message;
    };
    const Case cases[] = {
        {"wrong password", nullptr, 0, "用户名或密码错误"},
        {"server unreachable", "refuse", 501, "无法连接服务器"},
    };
    addAccount("player01", "pw123456");
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes->failures.clear();
        if (c.fault) DevServer::shared().setFault(c.fault);
        typeAndEnter(panel, "player01", "wrong-pw");
        waitForAnswers();
        RunLoop::main().advance(5);
        ASSERT_EQ(outcomes->failures.size(), 1u);
        EXPECT_EQ(outcomes->failures[0].code, c.code);
        EXPECT_EQ(outcomes->failures[0].message, Text(c.message));
        EXPECT_TRUE(outcomes->successes.empty());
        EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);
        EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    }
    // Then a success: the host hears it once and the panel goes.
    typeAndEnter(panel, "player01", "pw123456");
    finishLogin();
    expectSignedSuccess(*outcomes, "player01");
    expectHandedBack();
}

TEST_F(LoginPanelTest, ClosingTellsTheHostNothingAndBringsTheHelpersBack) {
    auto first = std::make_shared<KVHelper>(ui::Rect{0, 0, 60, 60});
    auto second = std::make_shared<KVHelper>(ui::Rect{0, 100, 60, 60});
    host_->addSubview(first);
    host_->addSubview(second);
    auto outcomes = openLogin();
    EXPECT_TRUE(first->isHidden());  // only the first helper hides
    EXPECT_FALSE(second->isHidden());
    auto panel = panelWithLoginView();
    ui::Input::tap(panel->closeButton());
    const Lifetimes lifetimes(panel);
    panel.reset();
    RunLoop::main().advance(5);
    lifetimes.expectGone();

    EXPECT_TRUE(outcomes->successes.empty());
    EXPECT_TRUE(outcomes->failures.empty());
    EXPECT_FALSE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
    expectHandedBack();
}

TEST_F(LoginPanelTest, VersionCheckOffersTheUpdateAsTheServerSays) {
    struct Case {
        const char* name;
        bool offered;
        bool forced;
    };
    const Case cases[] = {
        {"up to date", false, false},
        {"optional update", true, false},
        {"forced update", true, true},
    };
    const std::string updateURL = "http://download.localhost/game.ipa";
    std::vector<std::string> opened;
    ui::Application::shared().registerURLHandler("http", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        DevServer::shared().setState(
            {{"version", {{"gameVersion", "2.0"}, {"updateURL", updateURL}, {"forceUpdate", c.forced}}}});
        auto& defaults = foundation::UserDefaults::standard();
        defaults.setBool("QXSDKFirstStart", true);
        defaults.setString("QXSDKGameVesion", std::string(c.offered ? "1.0" : "2.0"));
        auto outcomes = openLogin();
        auto panel = KVAlterLoginVC::openPanel();
        if (!c.offered) {
            panelWithLoginView();
            panel->dismiss();
            continue;
        }
        waitFor([] { return !ui::Application::shared().alerts().empty(); }, "the update offer");
        auto alert = ui::Application::shared().topAlert();
        EXPECT_EQ(alert->title(), Text("温馨提示"));
        EXPECT_EQ(alert->message(), Text("有新版本可以下载"));
        EXPECT_EQ(alert->tag(), c.forced ? KVForcedUpdateAlertTag : KVOptionalUpdateAlertTag);
        EXPECT_EQ(alert->numberOfButtons(), c.forced ? 1 : 2);
        EXPECT_FALSE(panel->activityView()->superview());
        // "前往" opens the download page and the same offer comes back, each time.
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(ui::Input::pressAlertButton("前往"));
            EXPECT_EQ(opened.size(), static_cast<std::size_t>(round));
            ASSERT_EQ(ui::Application::shared().alerts().size(), 1u);
            EXPECT_EQ(ui::Application::shared().topAlert()->message(), Text("有新版本可以下载"));
            EXPECT_TRUE(panel->loginView()->isHidden());
        }
        EXPECT_EQ(opened.back(), updateURL);
        if (c.forced) {
            EXPECT_FALSE(ui::Input::pressAlertButton("忽略"));
            panel->dismiss();
        } else {
            ASSERT_TRUE(ui::Input::pressAlertButton("忽略"));
            EXPECT_FALSE(panel->loginView()->isHidden());
            EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
            panel->dismiss();
        }
        EXPECT_TRUE(ui::Application::shared().alerts().empty());
        EXPECT_TRUE(outcomes->failures.empty());
        RunLoop::main().advance(1);
    }
}

TEST_F(LoginPanelTest, OfflineVersionCheckOffersRetryAndAWayOut) {
    DevServer::shared().setFault("refuse", 2);
    auto outcomes = openLogin();
    auto panel = KVAlterLoginVC::openPanel();
    waitFor([] { return !ui::Application::shared().alerts().empty(); }, "the retry offer");
    auto alert = ui::Application::shared().topAlert();
    EXPECT_EQ(alert->tag(), KVNetworkRetryAlertTag);
    EXPECT_EQ(alert->message(), Text("网络异常，请重试"));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), Text("重试"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), Text("取消"));
    EXPECT_FALSE(panel->activityView()->superview());

    // A retry brings the spinner back and asks again (still offline).
    ASSERT_TRUE(ui::Input::pressAlertButton("重试"));
    EXPECT_TRUE(panel->activityView()->superview());
    waitFor([] { return !ui::Application::shared().alerts().empty(); }, "the second retry offer");
    EXPECT_EQ(requestsTo("sdk/update.php").size(), 2u);

    // Leaving: the panel goes and the host hears it once.
    const Lifetimes lifetimes(panel);
    panel.reset();
    ASSERT_TRUE(ui::Input::pressAlertButton("取消"));
    RunLoop::main().advance(5);
    ASSERT_EQ(outcomes->failures.size(), 1u);
    EXPECT_EQ(outcomes->failures[0].code, 501);
    EXPECT_EQ(outcomes->failures[0].message, Text("网络异常，请重试"));
    EXPECT_TRUE(outcomes->successes.empty());
    expectHandedBack();
    lifetimes.expectGone();
}

TEST_F(LoginPanelTest, RetryAfterTheNetworkCameBackShowsTheLoginForm) {
    DevServer::shared().setFault("refuse", 1);
    openLogin();
    waitFor([] { return !ui::Application::shared().alerts().empty(); }, "the retry offer");
    ASSERT_TRUE(ui::Input::pressAlertButton("重试"));
    auto panel = panelWithLoginView();
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
}

TEST_F(LoginPanelTest, SecondOpeningJoinsTheOpenPanelAndBothCallersHearTheOutcome) {
    addAccount("player01", "pw123456");
    auto first = openLogin();
    auto panel = KVAlterLoginVC::openPanel();
    auto second = openLogin();
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);
    EXPECT_EQ(ui::Application::shared().windows().size(), 2u);  // the host's and one panel's
    EXPECT_EQ(panel->priviesWindow(), host_);

    panelWithLoginView();
    typeAndEnter(panel, "player01", "wrong-pw");
    waitForAnswers();
    RunLoop::main().advance(2);
    EXPECT_EQ(first->failures.size(), 1u);
    EXPECT_EQ(second->failures.size(), 1u);
    typeAndEnter(panel, "player01", "pw123456");
    panel.reset();
    finishLogin();
    expectSignedSuccess(*first, "player01");
    expectSignedSuccess(*second, "player01");
    expectHandedBack();
}

TEST_F(LoginPanelTest, AnswerArrivingAfterThePanelClosedLeavesTheStoreAsItWas) {
    addAccount("player01", "pw123456");
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    typeAndEnter(panel, "player01", "pw123456");
    ui::Input::tap(panel->closeButton());  // before the answer
    panel.reset();
    waitForAnswers();
    RunLoop::main().advance(5);
    EXPECT_EQ(requestsTo("sdk/login.php").size(), 1u);
    EXPECT_NE(ShareVale::sharedInstance()->loginStyle(), LoginStyleLoggedIn);
    EXPECT_TRUE(outcomes->successes.empty());
    EXPECT_TRUE(outcomes->failures.empty());
    expectHandedBack();
}

TEST_F(LoginPanelTest, HostWindowGetsItsOwnLevelBack) {
    host_->setWindowLevel(ui::WindowLevelStatusBar);
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    panel->dismiss();
    panel.reset();
    EXPECT_EQ(host_->windowLevel(), ui::WindowLevelStatusBar);
    EXPECT_TRUE(host_->isKeyWindow());
}

}  // namespace
