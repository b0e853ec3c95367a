// The login view against the devserver, on the manual clock: the login form
// and the quick-registration form driven by taps and typing, the input
// checks, the layouts, switching account, and the forgot-password page.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Input.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/view/KVForgetPasswordVC.h"
#include "sdk/view/KVShowHtmlVC.h"
#include "platform/ui/BarButtonItem.h"
#include "sdk/view/KVLoginView.h"
#include "tests/networing/DevServerFixture.h"

using foundation::RunLoop;
using nlohmann::json;
using testsupport::DevServer;
using Text = std::optional<std::string>;

namespace {

// Drives a login view in a window of its own against the devserver and records what its delegate
// hears. The fixture builds window, view and delegate for each test. The recorded successes and
// failures are then compared with the requests the server saw, the notices on screen and the
// account kept in ShareVale. A usual run sets a style, fills the fields, enters, waits for the
// answer and then advances the manual clock by three seconds, because a success is reported only
// after a delay and a fade. ShareVale's login style and the failure list also end the waits, so
// tests that log in repeatedly have to put them back.
struct RecordingDelegate : KVLoginViewDelegate {
    // The members stand in the order of the callback's arguments, since push_back fills them by
    // position. All three have the same type, so a swap would compile unnoticed.
    struct Success {
        Text logintime, userName, sign;
    };
    // The code is kept as the text the view passes on, such as "0", "501" or "-8", and is not
    // turned into a number.
    struct Failure {
        Text message, code;
    };
    std::vector<Success> successes;
    std::vector<Failure> failures;
    // The reply to every respondsTo question, whichever operation is asked about. Setting it to
    // false stands for a delegate that implements none of them.
    bool answers = true;

    bool respondsTo(Operation) const override { return answers; }
    void kvLoginViewLoginSuccessLogintime(const Text& t, const Text& n, const Text& s) override {
        successes.push_back({t, n, s});
    }
    void kvLoginViewLoginFaildeMessage(const Text& m, const Text& c) override { failures.push_back({m, c}); }
};

class LoginViewTest : public DevServerTest {
protected:
    // The base fixture comes first, and the clock turns manual before the view exists, so the
    // delays the view schedules later run on the time the tests advance.
    void SetUp() override {
        DevServerTest::SetUp();
        RunLoop::main().useManualClock();
        foundation::Device::current().reset();
        window_ = ui::Window::create({0, 0, 375, 667});
        window_->makeKeyAndVisible();
        view_ = KVLoginView::create();
        window_->addSubview(view_);
        // The fixture holds its own reference, so the records stay readable however the view keeps
        // its delegate.
        delegate_ = std::make_shared<RecordingDelegate>();
        view_->setDelegate(delegate_);
    }
    // Ten seconds outlast the login delay, the fade and the notices these tests produce, so they
    // run out while the view and window still exist. The view goes before its window, and the base
    // fixture is taken down last.
    void TearDown() override {
        RunLoop::main().advance(10);
        view_.reset();
        window_.reset();
        DevServerTest::TearDown();
    }

    static void addAccount(const std::string& name, const std::string& password) {
        // The braces make "accounts" an array with one object in it. With one pair fewer, the JSON
        // library would read the name and password pairs as a plain object instead of a list of
        // accounts.
        DevServer::shared().setState({{"accounts", {{{"name", name}, {"password", password}}}}});
    }

    // Types into the two fields through taps and the keyboard (the return key
    // moves from the name to the password), then taps the enter button.
    void typeAndEnter(const std::string& name, const std::string& password) {
        ui::Input::tap(view_->UserNameTF());
        ui::Input::type(name);
        ui::Input::pressReturn();
        // Checked before the password is typed, because type() goes to the keyboard's current
        // field: without the move, the password would end up in the name.
        EXPECT_TRUE(view_->LoginPasswordTF()->isFirstResponder());
        ui::Input::type(password);
        ui::Input::pressReturn();  // the password field just lets go of the keyboard
        EXPECT_FALSE(view_->LoginPasswordTF()->isFirstResponder());
        EXPECT_FALSE(view_->UserNameTF()->isFirstResponder());
        // By now neither field has the keyboard, so the tap tests the button alone. The view
        // reacts within the tap, and callers check the new style without running the loop.
        ui::Input::tap(view_->EnterButton());
    }

    // The titles of the notices on screen.
    static std::vector<Text> notices() {
        // Titles stay optional, so a notice without one still counts as an entry when a test
        // compares the whole list.
        std::vector<Text> titles;
        for (const auto& alert : ui::Application::shared().alerts()) titles.push_back(alert->title());
        return titles;
    }

    // The fields of the requests the devserver saw on `path`.
    static std::vector<json> requestsTo(const std::string& path) {
        // Only the fields are copied, in the order the server lists the requests, so index 0 is
        // the earliest request to that path since the last reset.
        std::vector<json> found;
        for (const auto& r : DevServer::shared().requests())
            if (r["path"] == path) found.push_back(r["fields"]);
        return found;
    }

    // A failed ASSERT leaves only this helper, not the test that called it. After a timeout the
    // failure is recorded and the test goes on with its next line.
    void waitFor(const std::function<bool()>& condition) {
        ASSERT_TRUE(RunLoop::main().runUntil(condition, 20)) << "no answer";
    }
    // Returns at the first recorded failure or once the store's login style is 1, which happens
    // before the delegate hears of a success. Both conditions outlast a round: a second login in
    // the same test must first clear the failures and reset the login style, or this returns at
    // once with the old answer.
    void waitForAnswer() {
        waitFor([&] { return !delegate_->failures.empty() || ShareVale::sharedInstance()->loginStyle() == 1; });
    }

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<KVLoginView> view_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

// Follows one login from the tap to the report. The view turns busy at once, the server's answer
// fills the store, and about three seconds later the delegate is told.
TEST_F(LoginViewTest, LoginFormLogsInStoresTheAccountAndTellsTheDelegateOnce) {
    addAccount("player01", "pw123456");
    view_->setUsingStyle(KVUsingStyleLoginForm);
    typeAndEnter("player01", "pw123456");

    // No loop has run since the tap, so the busy style, the welcome title and the spinner have to
    // be set by the enter action itself and not by the answer.
    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleLoggingIn);
    EXPECT_EQ(view_->title()->text(), Text("player01, 欢迎回来"));
    ASSERT_TRUE(view_->dp());
    EXPECT_EQ(view_->dp()->title(), "正在登陆");
    waitForAnswer();

    auto logins = requestsTo("sdk/login.php");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["a"], "player01");
    // The password travels masked, so the expected text is put through the same masking before the
    // comparison.
    EXPECT_EQ(logins[0]["b"], DevServer::masked("pw123456"));
    auto store = ShareVale::sharedInstance();
    EXPECT_EQ(store->userName(), Text("player01"));
    EXPECT_EQ(store->loginStyle(), LoginStyleLoggedIn);
    // Reading the password back depends on a private Secret Service. The user name and login style
    // are checked with or without it.
    if (privateSecretService()) {
        EXPECT_EQ(store->passWord(), Text("pw123456"));
    }

    // The finishing step waits two seconds, then the notice and a one-second fade.
    RunLoop::main().advance(1.9);
    // At 1.9 seconds the finishing step has not started, so the view is still opaque and nothing
    // is reported.
    EXPECT_TRUE(delegate_->successes.empty());
    EXPECT_EQ(view_->alpha(), 1.0);
    // This completes the two seconds. The notice appears and alpha already reads 0, because the
    // fade's end value is set when it starts. The delegate still waits for the fade to finish.
    RunLoop::main().advance(0.1);
    EXPECT_EQ(notices(), std::vector<Text>{Text("登录成功")});
    EXPECT_EQ(view_->alpha(), 0.0);
    EXPECT_TRUE(delegate_->successes.empty());
    // The third second ends the fade, and only now is the success reported.
    RunLoop::main().advance(1.0);
    ASSERT_EQ(delegate_->successes.size(), 1u);
    const auto& s = delegate_->successes[0];
    EXPECT_EQ(s.userName, Text("player01"));
    // Has to be an ASSERT, as the next line dereferences the login time.
    ASSERT_TRUE(s.logintime);
    // The signature is the MD5 of user name, app key and login time joined in this order.
    // Recomputing it from the reported login time ties the two values together.
    EXPECT_EQ(s.sign, Text(md5String("username=player01&appkey=qxdevsign&logintime=" + *s.logintime)));
    // The spinner is dismissed and gone once the delegate is told.
    EXPECT_TRUE(view_->proGressView()->subviews().empty());
    EXPECT_TRUE(delegate_->failures.empty());
    // Ten more seconds would bring out a second report from a timer left running.
    RunLoop::main().advance(10);
    EXPECT_EQ(delegate_->successes.size(), 1u);
}

TEST_F(LoginViewTest, FailedLoginsShowTheirTextRefillTheFormAndReportTheCode) {
    // With a null fault the server itself refuses the password. Otherwise the named fault is set
    // and the request gets no proper answer.
    struct Case {
        const char* name;
        const char* fault;  // else the server refuses the password
        Text message, code;
        std::size_t noticesShown;
    };
    // The fault case stands last, because nothing in the loop takes a fault away again.
    const Case cases[] = {
        {"wrong password", nullptr, "用户名或密码错误", "0", 1},
        // The request has shown this text itself; the view does not repeat it.
        {"no connection", "refuse", "无法连接服务器", "501", 1},
    };
    addAccount("player01", "pw123456");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second round would find the first round's failure, and waitForAnswer
        // would return before the new answer came.
        delegate_->failures.clear();
        if (c.fault) DevServer::shared().setFault(c.fault);
        view_->setUsingStyle(KVUsingStyleLoginForm);
        typeAndEnter("player01", "wrong-pw");
        waitForAnswer();
        // The answer may have queued further work, so the queue is drained before the form and the
        // notices are looked at.
        RunLoop::main().runUntilIdle();

        ASSERT_EQ(delegate_->failures.size(), 1u);
        EXPECT_EQ(delegate_->failures[0].message, c.message);
        EXPECT_EQ(delegate_->failures[0].code, c.code);
        EXPECT_TRUE(delegate_->successes.empty());
        const auto shown = notices();
        // Counts just this text: one notice in both cases, whether the view or the request put it
        // up.
        EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), c.message)), c.noticesShown);
        // The form comes back with what the store holds: nothing here.
        EXPECT_EQ(view_->UsingStyle(), KVUsingStyleLoginForm);
        EXPECT_EQ(view_->UserNameTF()->text(), "");
        EXPECT_EQ(view_->LoginPasswordTF()->text(), "");
        RunLoop::main().advance(2);  // the notices close
    }
}

// The password is checked before the name, so with both fields empty the notice speaks of the
// password. A refused input leaves the style as it was and reaches neither the server nor the
// delegate.
TEST_F(LoginViewTest, InputChecksShowTheirTextAndSendNothing) {
    struct Case {
        int style;
        const char* name;
        const char* password;
        const char* notice;
    };
    const Case cases[] = {
        {KVUsingStyleLoginForm, "", "", "密码不能为空"},
        {KVUsingStyleLoginForm, "player01", "", "密码不能为空"},
        {KVUsingStyleLoginForm, "", "pw123456", "账号不能为空"},
        {KVUsingStyleQuickRegister, "", "", "密码不能为空"},
        {KVUsingStyleQuickRegister, "newbie", "", "密码不能为空"},
        {KVUsingStyleQuickRegister, "", "pw123456", "账号不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("style ") + std::to_string(c.style) + " name '" + c.name + "' password '" +
                     c.password + "'");
        // The style is set before the texts, because switching to the login form refills the
        // fields from the store and would overwrite them.
        view_->setUsingStyle(c.style);
        view_->UserNameTF()->setText(std::string(c.name));
        view_->LoginPasswordTF()->setText(std::string(c.password));
        ui::Input::tap(view_->EnterButton());
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(notices(), std::vector<Text>{Text(c.notice)});
        EXPECT_EQ(view_->UsingStyle(), c.style);
        // Lets the notice close, since the next round compares the whole list of notices with a
        // single entry.
        RunLoop::main().advance(1.5);
    }
    // The loop gets one more turn before the server's list is read, so that a request sent by
    // mistake has a chance to show up.
    RunLoop::main().runFor(0);
    EXPECT_TRUE(DevServer::shared().requests().empty());
    EXPECT_TRUE(delegate_->failures.empty());
}

// Only the space character is removed: "pl ay er 01" is sent as "player01", while "player01\t"
// keeps its tab. The check for empty fields looks at the text as typed, so a password of three
// spaces passes it and goes out as an empty one. Five characters are accepted too, although the
// registration placeholder speaks of 8 to 16.
TEST_F(LoginViewTest, SpacesAreRemovedBeforeSendingAndShortPasswordsPass) {
    struct Case {
        int style;
        const char* name;
        const char* password;
        const char* path;
        const char* sentName;
        const char* sentPassword;
    };
    const Case cases[] = {
        {KVUsingStyleLoginForm, "pl ay er 01", "pw1 23456", "sdk/login.php", "player01", "pw123456"},
        {KVUsingStyleLoginForm, "player01", "   ", "sdk/login.php", "player01", ""},
        {KVUsingStyleLoginForm, "player01\t", "abcde", "sdk/login.php", "player01\t", "abcde"},
        {KVUsingStyleQuickRegister, "new bie", "abcde", "sdk/registernew.php", "newbie", "abcde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " '" + c.name + "'");
        // Emptied in each round, so that the first request found on the path belongs to this case.
        DevServer::shared().reset(true);
        delegate_->failures.clear();
        view_->setUsingStyle(c.style);
        view_->UserNameTF()->setText(std::string(c.name));
        view_->LoginPasswordTF()->setText(std::string(c.password));
        view_->GOTOLOGINANDQUIKREGIST();
        waitFor([&] { return !requestsTo(c.path).empty(); });
        auto sent = requestsTo(c.path);
        EXPECT_EQ(sent[0]["a"], c.sentName);
        EXPECT_EQ(sent[0]["b"], DevServer::masked(c.sentPassword));
        // Waiting for the request alone is not enough: its answer would otherwise arrive in the
        // next round. For the registration case this covers the login that follows it as well.
        waitFor([&] {
            return !delegate_->failures.empty() || ShareVale::sharedInstance()->loginStyle() == 1;
        });
        // Gives up a login that succeeded, so its delayed notice, fade and report do not run into
        // the next case.
        view_->changeBtn();
        RunLoop::main().advance(5);
        // The store may still say logged in from this round, which would end the next wait for an
        // answer immediately.
        ShareVale::sharedInstance()->setLoginStyle(LoginStyleNeverLoggedIn);
    }
}

// One tap leads to two requests. The registration's answer starts the login with the same account,
// and the delegate hears only of the login.
TEST_F(LoginViewTest, QuickRegistrationRegistersThenLogsInTheNewAccount) {
    view_->setUsingStyle(KVUsingStyleLoginForm);
    ui::Input::tap(view_->quickRegistBtn());
    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleQuickRegister);
    typeAndEnter("newbie01", "pw123456");

    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleRegistering);
    ASSERT_TRUE(view_->dp());
    EXPECT_EQ(view_->dp()->title(), "正在注册");
    // The welcome text belongs to the login step, so the title stays empty while registering.
    EXPECT_EQ(view_->title()->text(), Text(""));
    // The registering spinner sits in the middle of the login view.
    const ui::Rect own = view_->frame();
    EXPECT_EQ(view_->dp()->center().x, own.width() / 2);
    EXPECT_EQ(view_->dp()->center().y, own.height() / 2);

    // The login request is the sign that the registration was answered and the view has moved on
    // to logging in.
    waitFor([&] { return !requestsTo("sdk/login.php").empty(); });
    EXPECT_EQ(notices(), std::vector<Text>{Text("注册成功")});
    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleLoggingIn);
    EXPECT_EQ(view_->title()->text(), Text("newbie01, 欢迎回来"));
    auto registered = requestsTo("sdk/registernew.php");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]["a"], "newbie01");
    EXPECT_EQ(requestsTo("sdk/login.php")[0]["a"], "newbie01");

    waitForAnswer();
    // Two seconds of waiting and one of fading, the same as after an ordinary login.
    RunLoop::main().advance(3.0);
    ASSERT_EQ(delegate_->successes.size(), 1u);
    EXPECT_EQ(delegate_->successes[0].userName, Text("newbie01"));
    EXPECT_TRUE(delegate_->failures.empty());
    EXPECT_EQ(ShareVale::sharedInstance()->userName(), Text("newbie01"));
}

// A refused registration goes back to its own form with the typed texts untouched, unlike a
// refused login, which refills the form from the store. The login step is not started.
TEST_F(LoginViewTest, RefusedQuickRegistrationKeepsTheTypedTextsAndReportsMinus8) {
    addAccount("taken", "pw123456");
    view_->setUsingStyle(KVUsingStyleQuickRegister);
    typeAndEnter("taken", "other99");
    waitFor([&] { return !delegate_->failures.empty(); });

    ASSERT_EQ(delegate_->failures.size(), 1u);
    EXPECT_EQ(delegate_->failures[0].message, Text("用户名已存在"));
    EXPECT_EQ(delegate_->failures[0].code, Text("-8"));
    EXPECT_EQ(notices(), std::vector<Text>{Text("用户名已存在")});
    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleQuickRegister);
    EXPECT_EQ(view_->UserNameTF()->text(), "taken");
    EXPECT_EQ(view_->LoginPasswordTF()->text(), "other99");
    EXPECT_TRUE(requestsTo("sdk/login.php").empty());
}

TEST_F(LoginViewTest, LayoutsSetTheirRowsTitlesAndPlaceholders) {
    struct Case {
        int style;
        double heights[9];  // logo, name, password, login label, enter, agreement, welcome, loading, change
        const char* enter;
        const char* namePlaceholder;
        const char* passwordPlaceholder;
    };
    // The order of the cases matters. Style 1 sets only the rows, so its button title and
    // placeholders are those left by the case before it, and style 5 is expected to show just what
    // style 1 left.
    const Case cases[] = {
        {0, {0, 63, 63, 0, 43, 40, 0, 0, 0}, "完成注册", "输入用户名", "8-16位字符组成"},
        {2, {0, 63, 63, 30, 43, 0, 0, 0, 0}, "进入游戏", "请输入您的用户名/账户", "请输入您的密码"},
        // Registering keeps the rows of the quick-registration form.
        {3, {0, 63, 63, 0, 43, 40, 0, 0, 0}, "完成注册", "输入用户名", "8-16位字符组成"},
        {1, {0, 0, 0, 0, 0, 0, 30, 85, 40}, "完成注册", "输入用户名", "8-16位字符组成"},
        // Outside 0 to 3: stored, nothing else changes.
        {5, {0, 0, 0, 0, 0, 0, 30, 85, 40}, "完成注册", "输入用户名", "8-16位字符组成"},
    };
    view_->setUsingStyle(KVUsingStyleQuickRegister);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        view_->UserNameTF()->setText(std::string("typed"));
        // Registering takes over the rows in force. Coming straight from style 2 it would keep the
        // login form's label row of 30, so the quick-registration layout is put back first.
        if (c.style == 3) {
            view_->setUsingStyle(0);
        }
        view_->setUsingStyle(c.style);
        EXPECT_EQ(view_->UsingStyle(), c.style);
        // In the same order as the heights of a case, as the two are compared by index. Here
        // changeCountBtn is the constraint of the last row, not a button.
        const std::shared_ptr<ui::LayoutConstraint> rows[9] = {
            view_->logoHeight(),       view_->userNameHeight(), view_->PasswordHeight(),
            view_->LoginLabelHeight(), view_->enterBtnHeight(), view_->quilkLoginAgrementAndBackHeight(),
            view_->welcomeTItleHeight(), view_->jiazaiHeight(), view_->changeCountBtn()};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[i]->constant(), c.heights[i]) << "row " << i;
        EXPECT_EQ(view_->EnterButton()->currentTitle(), Text(c.enter));
        EXPECT_EQ(view_->UserNameTF()->placeholder(), Text(c.namePlaceholder));
        EXPECT_EQ(view_->LoginPasswordTF()->placeholder(), Text(c.passwordPlaceholder));
    }
    // Layout 5: the enter action only ends editing.
    ui::Input::tap(view_->EnterButton());
    RunLoop::main().runFor(0);
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(DevServer::shared().requests().empty());
}

// Switching account during the two-second wait cancels the notice, the fade and the report, but
// not the login itself: the store stays logged in and the form is filled with its name.
TEST_F(LoginViewTest, SwitchingAccountAbandonsTheLoginButALaterLoginReportsItsSuccess) {
    addAccount("player01", "pw123456");
    view_->setUsingStyle(KVUsingStyleLoginForm);
    typeAndEnter("player01", "pw123456");
    waitForAnswer();

    // During the two-second wait: the store holds the account, nothing is reported.
    ui::Input::tap(view_->changeAccountBtn());
    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleLoginForm);
    EXPECT_EQ(view_->UserNameTF()->text(), "player01");
    // Five seconds go past the moment, at three, when the report would have come.
    RunLoop::main().advance(5);
    EXPECT_TRUE(delegate_->successes.empty());
    EXPECT_EQ(view_->alpha(), 1.0);
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), LoginStyleLoggedIn);

    // A login started afterwards runs to the end.
    view_->UserNameTF()->setText(std::string("player01"));
    view_->LoginPasswordTF()->setText(std::string("pw123456"));
    // The abandoned login left the store logged in. Without this reset waitForAnswer would return
    // before the new request was answered.
    ShareVale::sharedInstance()->setLoginStyle(LoginStyleNeverLoggedIn);
    view_->GOTOLOGINANDQUIKREGIST();
    waitForAnswer();
    RunLoop::main().advance(3);
    ASSERT_EQ(delegate_->successes.size(), 1u);
    EXPECT_EQ(delegate_->successes[0].userName, Text("player01"));
}

// Here the switch comes before the answer, whereas the test above switches after it. The answer is
// still taken into the store, but it no longer changes the view or reaches the delegate.
TEST_F(LoginViewTest, AnswerToAnAbandonedLoginWritesTheStoreButReportsNothing) {
    addAccount("player01", "pw123456");
    view_->UserNameTF()->setText(std::string("player01"));
    view_->LoginPasswordTF()->setText(std::string("pw123456"));
    view_->postLogin();
    // Follows postLogin with no turn of the loop between them, so the answer cannot have been
    // handled yet.
    view_->changeBtn();  // while the request is under way
    EXPECT_EQ(view_->UsingStyle(), KVUsingStyleLoginForm);
    waitForAnswer();
    RunLoop::main().advance(5);
    EXPECT_TRUE(delegate_->successes.empty());
    EXPECT_EQ(ShareVale::sharedInstance()->userName(), Text("player01"));
}

// The login runs its full course, fade included; only the calls to the delegate are left out when
// respondsTo says no.
TEST_F(LoginViewTest, DelegateThatDoesNotAnswerHearsNothing) {
    addAccount("player01", "pw123456");
    delegate_->answers = false;
    view_->UserNameTF()->setText(std::string("player01"));
    view_->LoginPasswordTF()->setText(std::string("pw123456"));
    view_->postLogin();
    waitForAnswer();
    RunLoop::main().advance(3);
    EXPECT_TRUE(delegate_->successes.empty());
    EXPECT_EQ(view_->alpha(), 0.0);  // the view still fades out
}

TEST_F(LoginViewTest, ForgotPasswordPageLoadsItsAddressUnderARedBar) {
    auto root = ui::ViewController::create();
    window_->setRootViewController(root);
    // The view is already in this window. Adding it again brings it in front of the root
    // controller's view, so that taps reach it.
    window_->addSubview(view_);  // in front of the root controller's view
    ui::Input::tap(view_->forgotBtn());
    RunLoop::main().advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<KVForgetPasswordVC>(nav->topViewController());
    ASSERT_TRUE(page);
    // Asks for the view before the title and the bar are read, so that whatever its loading sets
    // up is in place by then.
    page->view();
    EXPECT_EQ(page->title(), Text("忘记密码"));
    EXPECT_EQ(nav->navigationBar()->tintColor(), std::optional<ui::Color>(ui::Color::redColor()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !page->web()->isLoading(); }, 20));
    ASSERT_TRUE(page->web()->request());
    EXPECT_EQ(page->web()->request()->url().absoluteString(),
              QXSettings::accountWebBaseURL() + "api.php?s=/user/findpass");

    // Two links followed: the back action steps back twice, then closes the page.
    auto web = page->web();
    // Taps the link and waits for a finished load under a different address. Right after the tap
    // the old page may still count as loaded, so the loading flag alone could end the wait too
    // early.
    auto follow = [&](const std::string& link) {
        auto button = ui::Input::findViewWithText(link);
        ASSERT_TRUE(button) << link;
        const std::string before = web->request()->url().absoluteString();
        ui::Input::tap(button);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return !web->isLoading() && web->request()->url().absoluteString() != before; }, 20));
    };
    const std::string first = web->request()->url().absoluteString();
    follow("下一步");
    const std::string second = web->request()->url().absoluteString();
    EXPECT_NE(second, first);
    follow("通过客服找回");
    EXPECT_NE(web->request()->url().absoluteString(), second);
    // Three pages have been visited, so the way back is second, then first. After each step the
    // controller must still be presented, since goback may close the page only when no earlier one
    // is left.
    for (const std::string& expected : {second, first}) {
        page->goback();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return !web->isLoading() && web->request()->url().absoluteString() == expected; }, 20));
        EXPECT_EQ(web->request()->url().absoluteString(), expected);
        EXPECT_TRUE(root->presentedViewController());
    }
    // The web view is back on its first page, so this call closes the page instead of stepping
    // back.
    page->goback();
    RunLoop::main().advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

// A refused login puts the stored account back into the form, not the one just tried: "player01"
// and "wrong-pw" give way to "stored01" and "storedpw". Needs the Secret Service because the
// stored password is read back.
TEST_F(LoginViewTest, FailedLoginRefillsTheFormWithTheStoredAccount) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    addAccount("player01", "pw123456");
    ShareVale::sharedInstance()->setUserName(std::string("stored01"));
    ShareVale::sharedInstance()->setPassWord(std::string("storedpw"));
    view_->setUsingStyle(KVUsingStyleLoginForm);
    EXPECT_EQ(view_->UserNameTF()->text(), "stored01");
    EXPECT_EQ(view_->LoginPasswordTF()->text(), "storedpw");
    view_->UserNameTF()->setText(std::string("player01"));
    view_->LoginPasswordTF()->setText(std::string("wrong-pw"));
    view_->GOTOLOGINANDQUIKREGIST();
    waitForAnswer();
    EXPECT_EQ(view_->UserNameTF()->text(), "stored01");
    EXPECT_EQ(view_->LoginPasswordTF()->text(), "storedpw");
    // The refill must not leave the password readable on screen.
    EXPECT_TRUE(view_->LoginPasswordTF()->isSecureTextEntry());
}

// Each round starts a login, gives it up by switching account and starts another with the right
// password. The answer to the first must have no effect on the view or the delegate, whether it
// succeeds or fails.
TEST_F(LoginViewTest, OnlyTheLatestOfTwoLoginsReachesTheDelegate) {
    struct Case {
        const char* name;
        const char* droppedPassword;  // of the login given up by switching account
    };
    const Case cases[] = {
        {"dropped login succeeds", "pw123456"},
        {"dropped login fails", "wrong-pw"},
    };
    // Added once, before the loop. The second login has to succeed in both rounds, so the test
    // relies on reset() keeping the account while it drops the recorded requests, of which exactly
    // two are awaited below.
    addAccount("player01", "pw123456");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevServer::shared().reset();
        delegate_->successes.clear();
        view_->UserNameTF()->setText(std::string("player01"));
        view_->LoginPasswordTF()->setText(std::string(c.droppedPassword));
        view_->postLogin();
        view_->changeBtn();
        view_->UserNameTF()->setText(std::string("player01"));
        view_->LoginPasswordTF()->setText(std::string("pw123456"));
        view_->postLogin();
        waitFor([&] { return requestsTo("sdk/login.php").size() == 2; });
        // Both answers have to be in before the checks, or the dropped one could still arrive
        // after them. Waiting on the requests instead of waitForAnswer also means that the login
        // style left by the first round does no harm.
        waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
        RunLoop::main().runUntilIdle();
        // The dropped login's answer neither flips the form nor reaches the delegate.
        EXPECT_EQ(view_->UsingStyle(), KVUsingStyleLoggingIn);
        EXPECT_TRUE(delegate_->failures.empty());
        RunLoop::main().advance(3);
        EXPECT_EQ(delegate_->successes.size(), 1u);
        // A late report from the dropped login would show up in this time as a second success.
        RunLoop::main().advance(10);
        EXPECT_EQ(delegate_->successes.size(), 1u);
        EXPECT_TRUE(delegate_->failures.empty());
        // The finished login faded the view out; the next round starts with it visible again.
        view_->setAlpha(1);
    }
}

TEST_F(LoginViewTest, EachBusyStateLeavesOnlyItsOwnSpinner) {
    // The sequence covers busy to idle, idle to idle, idle to busy, one busy state straight to
    // another, and the same busy state set twice. The last two would leave two spinners if the old
    // one were not removed.
    const int styles[] = {KVUsingStyleLoggingIn, KVUsingStyleLoginForm, KVUsingStyleQuickRegister,
                          KVUsingStyleRegistering, KVUsingStyleLoggingIn, KVUsingStyleLoggingIn};
    for (int style : styles) {
        SCOPED_TRACE(style);
        view_->setUsingStyle(style);
        const bool busy = style == KVUsingStyleLoggingIn || style == KVUsingStyleRegistering;
        const auto& spinners = view_->proGressView()->subviews();
        ASSERT_EQ(spinners.size(), busy ? 1u : 0u);
        if (busy) {
            // One spinner is not enough: it has to be the current one, not a leftover of the state
            // before.
            EXPECT_EQ(spinners[0], view_->dp());
        }
    }
}

TEST_F(LoginViewTest, AgreementControlOpensTheUserAgreement) {
    auto root = ui::ViewController::create();
    window_->setRootViewController(root);
    window_->addSubview(view_);
    // The agreement row has a height of 40 in this layout and 0 in the login form, so the control
    // is tapped here.
    view_->setUsingStyle(KVUsingStyleQuickRegister);
    ui::Input::tap(view_->agreementBtn());
    RunLoop::main().advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<KVShowHtmlVC>(nav->topViewController());
    ASSERT_TRUE(page);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->WEBVIEW()->request().has_value(); }, 20));
    EXPECT_EQ(page->WEBVIEW()->request()->url().absoluteString(), QXSettings::SDKServerBaseURL() + "sdk/xieyi.html");
    EXPECT_NE(page->WEBVIEW()->pageText().find("用户协议"), std::string::npos);
}

TEST_F(LoginViewTest, ForgotPasswordPageClosesByItsBackItem) {
    auto root = ui::ViewController::create();
    window_->setRootViewController(root);
    window_->addSubview(view_);
    ui::Input::tap(view_->forgotBtn());
    RunLoop::main().advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = nav->topViewController();
    auto back = page->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), Text("返回"));
    // The button is looked up by its text and tapped, so the whole way from the bar item to
    // closing the page is tested and not just its action. No link was followed, so a single step
    // back closes the page.
    auto button = ui::Input::findViewWithText("返回");
    ASSERT_TRUE(button);
    ui::Input::tap(button);
    RunLoop::main().advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
