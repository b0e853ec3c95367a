// Who hears a login: the game's login calls, the helper pages' reLoadLogin
// (a new panel for the latest login's callbacks, kept by the facade) and the
// player's logins, refusals and closings, in many orders. Whatever the order,
// each caller hears each outcome of a panel at most once, and the callbacks
// kept for reLoadLogin stand for the latest caller, never beside it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "sdk/NetWoring/Model/ShareVale.h"
#include "tests/sdk/FacadeFixture.h"

using foundation::RunLoop;

namespace {

enum class Act {
    Call,      // the game asks for the login with its callbacks named `caller`
    ReLoad,    // a helper page's reLoadLogin (the facade's part, after the page closed)
    LogOut,    // the game's LoginOut
    LogIn,     // the player logs in through the form of the open panel
    Refused,   // the player types a wrong password
    Close,     // the player closes the panel
};

struct Step {
    Act act;
    char caller = 0;
};

// What one caller heard, in total.
struct Heard {
    std::size_t successes = 0;
    std::size_t failures = 0;
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* os) {
    *os << heard.successes << " successes, " << heard.failures << " failures";
}

class LoginCallersTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        addAccount("player01", "pw123456");
    }

    // One set of callbacks per caller name, the same functions at every call.
    struct Caller {
        std::shared_ptr<LoginOutcomes> outcomes = LoginOutcomes::make();
        QXSDKLoginSuccessBlock success;
        QXSDKLoginFailedBlock failed;
    };
    Caller& caller(char name) {
        auto [it, made] = callers_.try_emplace(name);
        if (made) {
            auto outcomes = it->second.outcomes;
            it->second.success = [outcomes](const Text& t, const Text& n, const Text& s) {
                outcomes->successes.push_back({t, n, s});
            };
            it->second.failed = [outcomes](long code, const Text& m) { outcomes->failures.push_back({code, m}); };
        }
        return it->second;
    }

    void typeAndEnter(const std::string& password) {
        auto panel = panelWithLoginView();
        ASSERT_TRUE(panel);
        auto login = panel->loginView();
        ASSERT_EQ(login->UsingStyle(), KVUsingStyleLoginForm);
        login->UserNameTF()->setText(std::string("player01"));
        login->LoginPasswordTF()->setText(password);
        ui::Input::tap(login->EnterButton());
        waitForAnswers();
        RunLoop::main().advance(KVLoginView::kFinishDelay + KVLoginView::kFadeOutSeconds + 0.5);
    }

    void run(const Step& step) {
        switch (step.act) {
        case Act::Call: {
            auto& c = caller(step.caller);
            QXSDK::loadLoginViewResultSuccess(c.success, c.failed);
            break;
        }
        case Act::ReLoad:
            QXSDK::reLoadLogin();
            break;
        case Act::LogOut:
            QXSDK::LoginOut();
            break;
        case Act::LogIn:
            typeAndEnter("pw123456");
            ASSERT_FALSE(KVAlterLoginVC::openPanel()) << "the login closed the panel";
            // The next panel shows the form again, not an automatic login.
            ShareVale::sharedInstance()->setLoginStyle(LoginStyleLoggedOut);
            break;
        case Act::Refused:
            typeAndEnter("wrong-pw");
            ASSERT_TRUE(KVAlterLoginVC::openPanel()) << "a refusal leaves the panel open";
            break;
        case Act::Close: {
            auto panel = KVAlterLoginVC::openPanel();
            ASSERT_TRUE(panel);
            ui::Input::tap(panel->closeButton());
            RunLoop::main().advance(1);
            break;
        }
        }
    }

    std::map<char, Heard> heard() {
        std::map<char, Heard> all;
        for (const auto& [name, c] : callers_) all[name] = {c.outcomes->successes.size(), c.outcomes->failures.size()};
        return all;
    }

    std::map<char, Caller> callers_;
};

TEST_F(LoginCallersTest, EachCallerHearsEachOutcomeOnceWhateverTheOrder) {
    using enum Act;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::map<char, Heard> expected;
    };
    const Case cases[] = {
        // The game logged in with A; the helper page's reLoadLogin opens a
        // panel for A; the game asks again with B while it is up: the game
        // hears that login once, through its latest callbacks.
        {"reLoadLogin's panel, then the game asks with new callbacks",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {Call, 'B'}, {LogIn}},
         {{'A', {1, 0}}, {'B', {1, 0}}}},
        {"the same callbacks again while reLoadLogin's panel is up",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {Call, 'A'}, {LogIn}},
         {{'A', {2, 0}}}},
        // reLoadLogin while the game's own panel is still open: the kept
        // callbacks are the game's, already there.
        {"reLoadLogin while the game's panel is open",
         {{Call, 'C'}, {ReLoad}, {Refused}, {LogIn}},
         {{'C', {1, 1}}}},
        {"reLoadLogin twice",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {ReLoad}, {Refused}, {LogIn}},
         {{'A', {2, 1}}}},
        {"reLoadLogin, then the game logs out",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {LogOut}, {LogIn}},
         {{'A', {2, 0}}}},
        {"refusals before and after the game asks again",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {Refused}, {Call, 'B'}, {Refused}, {LogIn}},
         {{'A', {1, 1}}, {'B', {1, 1}}}},
        {"reLoadLogin again after the game asked again",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {Call, 'B'}, {ReLoad}, {LogIn}},
         {{'A', {1, 0}}, {'B', {1, 0}}}},
        {"the game's panel closed, reLoadLogin opens one for it",
         {{Call, 'A'}, {Close}, {ReLoad}, {LogIn}},
         {{'A', {1, 0}}}},
        {"reLoadLogin's panel closed, then the game asks",
         {{Call, 'A'}, {LogIn}, {ReLoad}, {Close}, {Call, 'B'}, {LogIn}},
         {{'A', {1, 0}}, {'B', {1, 0}}}},
        {"reLoadLogin first, then the game asks",
         {{ReLoad}, {Call, 'B'}, {LogIn}},
         {{'B', {1, 0}}}},
        {"two callers in one panel, then reLoadLogin",
         {{Call, 'A'}, {Call, 'B'}, {ReLoad}, {Refused}, {LogIn}},
         {{'A', {1, 1}}, {'B', {1, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callers_.clear();
        ShareVale::sharedInstance()->setLoginStyle(LoginStyleLoggedOut);
        for (const auto& step : c.steps) {
            run(step);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(heard(), c.expected);
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
        RunLoop::main().advance(1);
    }
}

}  // namespace
