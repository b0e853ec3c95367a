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
    // Takes weak references only, so watching does not keep the three alive. The name panel inside
    // the initialisers means the parameter, not the weak member it shadows. Build it while the
    // panel still exists.
    explicit Lifetimes(const std::shared_ptr<KVAlterLoginVC>& panel)
        : panel(panel), window(panel->keyWindow()), loginView(panel->loginView()) {}
    // Meaningful only after the test has reset its own shared panel pointer and moved the clock
    // past the closing; a pointer still held by the test would fail the first check just as a leak
    // would.
    void expectGone() const {
        EXPECT_FALSE(panel.lock()) << "the panel outlived its closing";
        EXPECT_FALSE(window.lock()) << "the panel's window outlived its closing";
        EXPECT_FALSE(loginView.lock()) << "the login view outlived its closing";
    }
    std::weak_ptr<KVAlterLoginVC> panel;
    std::weak_ptr<ui::Window> window;
    std::weak_ptr<KVLoginView> loginView;
};

// Tests share one pattern: openLogin starts a panel and returns the recorded outcomes,
// panelWithLoginView waits until the version check has given way to the login view, typeAndEnter
// sends the account, and finishLogin carries a login to its end. Server answers are waited for,
// while pauses and fades pass only when a test advances the manual clock.
class LoginPanelTest : public FacadeTest {
protected:
    // Types the account into the shown form and taps the enter button.
    static void typeAndEnter(const std::shared_ptr<KVAlterLoginVC>& panel, const std::string& name,
                             const std::string& password) {
        // Both fields are emptied first because the form may come prefilled, for instance with the
        // stored name or with what a refused attempt left; the typed text then is the whole
        // content.
        auto login = panel->loginView();
        login->UserNameTF()->setText(std::string());
        login->LoginPasswordTF()->setText(std::string());
        ui::Input::tap(login->UserNameTF());
        ui::Input::type(name);
        ui::Input::tap(login->LoginPasswordTF());
        ui::Input::type(password);
        // The tap only starts the request. Callers decide what comes next, which lets tests close
        // the panel or switch account before the answer is in.
        ui::Input::tap(login->EnterButton());
    }

    // After the answer: the two-second pause and the one-second fade.
    static void finishLogin() {
        // The order matters: the pause starts once the answer has been taken, so clock time
        // advanced before that would not count towards it.
        waitForAnswers();
        RunLoop::main().advance(3.0);
    }

    // The panel has gone and the host's window is key again at its own level.
    void expectHandedBack() {
        // Assumes a host window at the normal level and no other window of the test's own: one
        // window left means that the panel's has gone.
        EXPECT_FALSE(KVAlterLoginVC::openPanel());
        EXPECT_TRUE(host_->isKeyWindow());
        EXPECT_EQ(host_->windowLevel(), ui::WindowLevelNormal);
        EXPECT_EQ(ui::Application::shared().windows().size(), 1u);
    }

    // Checks the callback and the store together, so call it before anything else changes the
    // store. The size check covers "exactly once" and also guards the access to the first element.
    static void expectSignedSuccess(const LoginOutcomes& outcomes, const std::string& name) {
        ASSERT_EQ(outcomes.successes.size(), 1u);
        const auto& s = outcomes.successes[0];
        EXPECT_EQ(s.userName, Text(name));
        // The time is optional and is dereferenced in the next statement, so an absent one has to
        // end the helper here.
        ASSERT_TRUE(s.loginTime);
        // The signature is recomputed from the time the host was given, so the test needs no fixed
        // clock value. The hash covers the exact text, for player01 "username=player01" first,
        // then the key, then the time; another order of the fields would give another hash.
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
    // Until the version check is answered, the panel's window is already key and above the host's,
    // but shows just the spinner; the login view exists and is hidden.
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
    // Taken before the login finishes, then the local pointer is dropped, so that the panel's own
    // closing decides whether it lives on.
    const Lifetimes lifetimes(panel);
    panel.reset();
    finishLogin();

    expectSignedSuccess(*outcomes, "player01");
    EXPECT_TRUE(outcomes->failures.empty());
    expectHandedBack();
    lifetimes.expectGone();
    // Ten more seconds give a leftover timer the chance to report the login a second time.
    RunLoop::main().advance(10);
    EXPECT_EQ(outcomes->successes.size(), 1u);
}

TEST_F(LoginPanelTest, QuickRegistrationThenLoginReachesTheHostOnce) {
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    ui::Input::tap(panel->loginView()->quickRegistBtn());
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleQuickRegister);
    // The registration form uses the same two fields and enter button as the login form, so the
    // same helper fills it.
    typeAndEnter(panel, "newbie01", "pw123456");
    // One tap leads to two requests, the registration and then the login. Waiting for the second
    // one first makes finishLogin wait for the login's answer and not stop at the registration's.
    waitFor([] { return !requestsTo("sdk/login.php").empty(); }, "the login after the registration");
    finishLogin();

    EXPECT_EQ(requestsTo("sdk/registernew.php").size(), 1u);
    expectSignedSuccess(*outcomes, "newbie01");
    EXPECT_TRUE(outcomes->failures.empty());
    expectHandedBack();
}

TEST_F(LoginPanelTest, NextOpeningLogsInAutomaticallyWithTheStoredAccount) {
    // After the restart the password can come only from the keychain, so without a private one the
    // test has nothing to read back.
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
    // The server's record spans the restart: request 0 is the login typed before it, request 1 the
    // automatic one, hence the count of 2 and the index 1 below.
    waitFor([] { return requestsTo("sdk/login.php").size() == 2; }, "the automatic login");
    EXPECT_EQ(requestsTo("sdk/login.php")[1]["a"], "player01");
    // The devserver's record holds the password in masked form, so the expected value goes through
    // the same masking.
    EXPECT_EQ(requestsTo("sdk/login.php")[1]["b"], testsupport::DevServer::masked("pw123456"));
    finishLogin();
    expectSignedSuccess(*second, "player01");
    EXPECT_TRUE(second->failures.empty());
    // The callbacks from before the restart must not hear the automatic login.
    EXPECT_EQ(first->successes.size(), 1u);
    expectHandedBack();
}

TEST_F(LoginPanelTest, RefusedAutomaticLoginBringsBackTheFormAndIsReportedOnce) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    addAccount("player01", "pw123456");
    auto store = ShareVale::sharedInstance();
    // A stored name and password with the logged-in style make the next opening log in by itself.
    // The password differs from the account's on the server, so that login is refused.
    store->setUserName(std::string("player01"));
    store->setPassWord(std::string("changed-pw"));
    store->setLoginStyle(LoginStyleLoggedIn);
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoggingIn);
    waitForAnswers();
    // Five seconds leave room for a second report or a repeated attempt, either of which would
    // break the count of one below.
    RunLoop::main().advance(5);
    ASSERT_EQ(outcomes->failures.size(), 1u);
    EXPECT_EQ(outcomes->failures[0].code, 0);
    EXPECT_EQ(outcomes->failures[0].message, Text("用户名或密码错误"));
    EXPECT_TRUE(outcomes->successes.empty());
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "player01");
    // A refused automatic login does not close the panel; the player goes on in the same one, with
    // the name already filled in.
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);
}

// The keychain lost the password, or none could be kept: the stored account
// cannot log in by itself, and no login with an empty password is sent.
TEST_F(LoginPanelTest, AutomaticLoginWithoutAStoredPasswordShowsTheFormWithTheName) {
    addAccount("player01", "pw123456");
    auto store = ShareVale::sharedInstance();
    store->setUserName(std::string("player01"));
    store->setPassWord(std::nullopt);
    store->setLoginStyle(LoginStyleLoggedIn);
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    // Time passes before the wait for answers, so that an automatic login started after a delay
    // would already be sent and show up in the request list.
    RunLoop::main().advance(5);
    waitForAnswers();
    EXPECT_TRUE(requestsTo("sdk/login.php").empty());
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "player01");
    EXPECT_EQ(panel->loginView()->LoginPasswordTF()->text(), "");
    EXPECT_TRUE(alertTitles().empty()) << "nothing alarming is said";
    EXPECT_TRUE(outcomes->failures.empty());
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);

    // The player types the password and logs in.
    typeAndEnter(panel, "player01", "pw123456");
    finishLogin();
    expectSignedSuccess(*outcomes, "player01");
}

// A login given up by switching account answers around the login that
// replaced it: whatever the order and outcome, the store holds the account
// the game heard of last, and the replaced login's answer changes nothing.
TEST_F(LoginPanelTest, StoreHoldsTheAccountTheGameHeardWhateverOrderTheAnswersCome) {
    struct Case {
        const char* name;
        const char* secondPassword;  // player02's login, which replaces player01's
        bool secondAnswersFirst;
    };
    // Two outcomes of the replacing login times two orders of arrival. The replaced login has the
    // right password in all four, so its answer is a success that must not reach the game or the
    // store.
    const Case cases[] = {
        {"replacing login answers first", "pw222222", true},
        {"replaced login answers first", "pw222222", false},
        {"replacing login fails first", "wrong-pw", true},
        {"replacing login fails after", "wrong-pw", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Server and store are shared between rounds. A round that succeeded leaves player02
        // logged in, and without the resets below the next opening would not start from the plain
        // form with an empty name.
        DevServer::shared().reset(true);
        DevServer::shared().setState({{"accounts",
                                       {{{"name", "player01"}, {"password", "pw111111"}},
                                        {{"name", "player02"}, {"password", "pw222222"}}}}});
        auto store = ShareVale::sharedInstance();
        store->setUserName(std::nullopt);
        store->setLoginStyle(LoginStyleNeverLoggedIn);
        auto outcomes = openLogin();
        auto panel = panelWithLoginView();

        // Set after the login view is shown, so the version check is already answered and the two
        // held requests are the two logins.
        DevServer::shared().hold(2);
        typeAndEnter(panel, "player01", "pw111111");
        // Gives up player01's login while its answer is still held and brings the form back for
        // player02.
        ui::Input::tap(panel->loginView()->changeAccountBtn());
        typeAndEnter(panel, "player02", c.secondPassword);
        // Both have to be held before one is released; otherwise there would be no choice of which
        // answer comes first.
        waitFor([] { return DevServer::shared().held().size() == 2; }, "both logins held");

        // One answer, then the other half a second later.
        ASSERT_EQ(DevServer::shared().release(1, c.secondAnswersFirst), 1);
        // One request left in flight shows that the client has taken the first answer while the
        // second is still on its way.
        waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 1; }, "the first answer");
        // Half a second is shorter than the two-second pause, so when player02's login succeeds
        // first, player01's answer arrives before that login has finished.
        RunLoop::main().advance(0.5);
        ASSERT_EQ(DevServer::shared().release(1), 1);
        finishLogin();
        RunLoop::main().advance(5);

        const bool succeeded = std::string(c.secondPassword) == "pw222222";
        if (succeeded) {
            expectSignedSuccess(*outcomes, "player02");
            EXPECT_TRUE(outcomes->failures.empty());
            expectHandedBack();
        } else {
            EXPECT_TRUE(outcomes->successes.empty());
            // The one failure is player02's. A success of player01 reported here would name an
            // account the player had already left.
            ASSERT_EQ(outcomes->failures.size(), 1u);
            EXPECT_EQ(outcomes->failures[0].message, Text("用户名或密码错误"));
            // The store is as it was; the form shows what it holds.
            EXPECT_EQ(store->loginStyle(), LoginStyleNeverLoggedIn);
            EXPECT_EQ(store->userName(), Text());
            EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
            EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "");
            // A refusal leaves the panel open, and the next round's openLogin would join it
            // instead of opening a new one.
            panel->dismiss();
        }
    }
}

// The panel closed during the wait that ends a successful login (by its close
// control before the server's notice; while the notice covers the screen and
// the view fades, only its own close can come): the game hears nothing, and
// the store is back as it was before that login, so the next opening does not
// log that account in by itself.
TEST_F(LoginPanelTest, ClosingBeforeTheLoginFinishedLeavesTheStoreAsTheGameKnowsIt) {
    struct Case {
        double closeAfter;
        bool byTheControl;
    };
    // With a two-second pause and a one-second fade the closings come 0.5, 1.9 and 2.5 seconds
    // after the answer: early in the pause, just before its end, and halfway through the fade.
    const Case cases[] = {
        {0.5, true},
        {KVLoginView::kFinishDelay - 0.1, true},
        {KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeAfter);
        DevServer::shared().reset(true);
        addAccount("player02", "pw222222");
        auto store = ShareVale::sharedInstance();
        // This is the state the store has to return to. The logged-out style also makes the
        // opening show the form, where a logged-in one would try player01 by itself.
        store->setUserName(std::string("player01"));
        store->setLoginStyle(LoginStyleLoggedOut);
        auto outcomes = openLogin();
        auto panel = panelWithLoginView();
        typeAndEnter(panel, "player02", "pw222222");
        waitForAnswers();
        // The store says logged in as soon as the answer is taken, well before the game is told.
        // Closing in between therefore has to undo that change.
        EXPECT_EQ(store->loginStyle(), LoginStyleLoggedIn) << "the answer was taken";
        RunLoop::main().advance(c.closeAfter);
        if (c.byTheControl) ui::Input::tap(panel->closeButton());
        else panel->dismiss();
        panel.reset();
        // Runs past what was left of the pause and the fade, so a finish still scheduled would
        // report its success here.
        RunLoop::main().advance(5);

        EXPECT_TRUE(outcomes->successes.empty());
        EXPECT_TRUE(outcomes->failures.empty());
        EXPECT_EQ(store->loginStyle(), LoginStyleLoggedOut);
        EXPECT_EQ(store->userName(), Text("player01"));
        expectHandedBack();

        // The next opening shows the form with the account the store held.
        auto next = openLogin();
        panel = panelWithLoginView();
        EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
        EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "player01");
        // The one request is player02's from this round; a second would mean that the new opening
        // had logged in on its own.
        EXPECT_EQ(requestsTo("sdk/login.php").size(), 1u);
        panel->dismiss();
    }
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
        // Both refusals happen in the same panel with the same callbacks, so the list is emptied
        // to let the count of one apply to this round.
        outcomes->failures.clear();
        // Set after the version check, so it hits the login request. It is used up there: the
        // successful login after the loop gets through without clearing it.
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
    // The opening hides the helper at once, before the version check is answered.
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
    // Records the address instead of leaving the program; returning true reports it as handled.
    ui::Application::shared().registerURLHandler("http", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // The server's version is 2.0 in every round. The stored version set below makes the
        // difference: 1.0 brings the offer, 2.0 goes straight to the login view.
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
        // A forced update has just the button to the download page; an optional one adds "忽略",
        // which leads on to the login form.
        EXPECT_EQ(alert->numberOfButtons(), c.forced ? 1 : 2);
        EXPECT_FALSE(panel->activityView()->superview());
        // "前往" opens the download page and the same offer comes back, each time.
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(ui::Input::pressAlertButton("前往"));
            EXPECT_EQ(opened.size(), static_cast<std::size_t>(round));
            // Exactly one alert: the offer that came back replaces the pressed one and does not
            // pile up on it.
            ASSERT_EQ(ui::Application::shared().alerts().size(), 1u);
            EXPECT_EQ(ui::Application::shared().topAlert()->message(), Text("有新版本可以下载"));
            EXPECT_TRUE(panel->loginView()->isHidden());
        }
        EXPECT_EQ(opened.back(), updateURL);
        if (c.forced) {
            // The press fails because a forced offer has no such button, so the test has to close
            // the panel itself. That closing must take the alert down too, as the check after this
            // branch shows.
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
        // Lets this round's closing end before the next round opens a panel.
        RunLoop::main().advance(1);
    }
}

TEST_F(LoginPanelTest, OfflineVersionCheckOffersRetryAndAWayOut) {
    // Two refusals: one for the first version check and one for the retry.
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
    // The refused attempts are recorded too, so the count of two proves that the retry sent a new
    // request.
    EXPECT_EQ(requestsTo("sdk/update.php").size(), 2u);

    // Leaving: the panel goes and the host hears it once.
    const Lifetimes lifetimes(panel);
    panel.reset();
    ASSERT_TRUE(ui::Input::pressAlertButton("取消"));
    RunLoop::main().advance(5);
    ASSERT_EQ(outcomes->failures.size(), 1u);
    // The same code as for a login that cannot reach the server, but with the text of the retry
    // offer as its message.
    EXPECT_EQ(outcomes->failures[0].code, 501);
    EXPECT_EQ(outcomes->failures[0].message, Text("网络异常，请重试"));
    EXPECT_TRUE(outcomes->successes.empty());
    expectHandedBack();
    lifetimes.expectGone();
}

TEST_F(LoginPanelTest, RetryAfterTheNetworkCameBackShowsTheLoginForm) {
    // Only the first check is refused, so the retry is answered and the road goes on to the form.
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
    // Opened while the first call's version check is still running; its callbacks are added to the
    // panel that is already up.
    auto second = openLogin();
    EXPECT_EQ(KVAlterLoginVC::openPanel(), panel);
    EXPECT_EQ(ui::Application::shared().windows().size(), 2u);  // the host's and one panel's
    // The window to hand back to must stay the host's. Had the second opening recorded the key
    // window anew, it would have been the panel's own.
    EXPECT_EQ(panel->priviesWindow(), host_);

    panelWithLoginView();
    typeAndEnter(panel, "player01", "wrong-pw");
    waitForAnswers();
    RunLoop::main().advance(2);
    // One refusal is counted once by each caller, through separate records.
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
    // The login did reach the server, so the unchanged store below comes from ignoring its answer
    // and not from a request that was never sent.
    EXPECT_EQ(requestsTo("sdk/login.php").size(), 1u);
    EXPECT_NE(ShareVale::sharedInstance()->loginStyle(), LoginStyleLoggedIn);
    EXPECT_TRUE(outcomes->successes.empty());
    EXPECT_TRUE(outcomes->failures.empty());
    expectHandedBack();
}

TEST_F(LoginPanelTest, HostWindowGetsItsOwnLevelBack) {
    // A level other than the normal one shows that the panel restores what it found and not a
    // fixed value. expectHandedBack expects the normal level, so the checks are written out here.
    host_->setWindowLevel(ui::WindowLevelStatusBar);
    auto outcomes = openLogin();
    auto panel = panelWithLoginView();
    panel->dismiss();
    panel.reset();
    // Checked without advancing the clock: level and key state must be back as soon as dismiss
    // returns.
    EXPECT_EQ(host_->windowLevel(), ui::WindowLevelStatusBar);
    EXPECT_TRUE(host_->isKeyWindow());
}

}  // namespace
