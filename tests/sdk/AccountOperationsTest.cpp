// The facade's account operations besides the login: the role report, the
// logout and the reading of code texts.
#include <gtest/gtest.h>

#include <climits>

#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "tests/sdk/FacadeFixture.h"

using foundation::RunLoop;
using testsupport::DevServer;

namespace {

using AccountOperationsTest = FacadeTest;

// Status 1 means the server accepted the role, 0 that it refused it, and 2 that a required text
// was missing, in which case nothing is sent or stored. Only a missing "attach" is tolerated here;
// it is treated as an empty text.
TEST_F(AccountOperationsTest, RoleReportStoresTheRecordAndReportsTheServersAnswer) {
    struct Case {
        const char* name;
        Text roleId, roleName, level, zoneId, zoneName, attach;
        const char* user;  // the saved user name
        long status;
        bool sent;
    };
    const Case cases[] = {
        {"accepted", "r1", "勇者", "12", "z3", "三区", "ext", "player01", 1, true},
        {"attach missing", "r2", "法师", "3", "z1", "一区", std::nullopt, "player01", 1, true},
        {"unknown account", "r3", "骑士", "5", "z1", "一区", "x", "nobody", 0, true},
        {"level missing", "r4", "牧师", std::nullopt, "z1", "一区", "x", "player01", 2, false},
        {"zone name missing", "r5", "牧师", "1", "z1", std::nullopt, "x", "player01", 2, false},
    };
    // Added once, before the loop. reset() runs in each round and has to clear the recorded
    // requests, since one is expected per round, but keep the accounts and roles, since the roles
    // are counted after the loop.
    addAccount("player01", "pw123456");
    auto& defaults = foundation::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevServer::shared().reset();
        ShareVale::sharedInstance()->setUserName(std::string(c.user));
        // Earlier rounds have already stored a record, so a rejected report is checked against
        // this copy: it must leave the previous record untouched, not an empty one.
        const auto before = defaults.dictionary("roleInfo");
        std::vector<long> statuses;
        QXSDK::SetUserInfoDataWithRoleId(c.roleId, c.roleName, c.level, c.zoneId, c.zoneName, c.attach,
                                         [&](long status) { statuses.push_back(status); });
        if (c.sent) waitFor([&] { return !statuses.empty(); }, "the role report's status");
        // Runs whatever is still queued, so that a callback made twice would leave two statuses
        // and fail the next check.
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(statuses, std::vector<long>{c.status});
        if (!c.sent) {
            EXPECT_TRUE(requestsTo("sdk/setRole.php").empty());
            EXPECT_EQ(defaults.dictionary("roleInfo"), before);
            continue;
        }
        // Reached for the unknown account as well: the record is stored even though the server
        // refuses the role.
        auto record = defaults.dictionary("roleInfo");
        ASSERT_TRUE(record);
        auto entry = [&](const char* key) {
            // A value that is not a text becomes an absent Text, so it cannot pass for an empty
            // one in the comparisons below.
            const std::string* text = (*record)[key].asString();
            return text ? Text(*text) : Text();
        };
        EXPECT_EQ(entry("roleId"), c.roleId);
        EXPECT_EQ(entry("roleName"), c.roleName);
        EXPECT_EQ(entry("Level"), c.level);
        EXPECT_EQ(entry("zoneId"), c.zoneId);
        EXPECT_EQ(entry("zoneName"), c.zoneName);
        EXPECT_EQ(entry("attach"), Text(c.attach.value_or("")));
        auto sent = requestsTo("sdk/setRole.php");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["a"], c.user);
        EXPECT_EQ(sent[0]["c"], *c.roleId);
        EXPECT_EQ(sent[0]["d"], *c.roleName);
        EXPECT_EQ(sent[0]["e"], *c.level);
        EXPECT_EQ(sent[0]["h"], c.attach.value_or(""));
    }
    // The server keeps the accepted roles.
    auto roles = DevServer::shared().state()["roles"];
    // Of the five reports only r1 and r2 remain: r3 was refused by the server, and r4 and r5 were
    // never sent.
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[0]["roleName"], "勇者");
    EXPECT_EQ(roles[1]["attach"], "");
}

// Empty texts count as given, unlike absent ones: with an empty name, level and zone the report
// still goes out and is stored.
TEST_F(AccountOperationsTest, RoleReportWithoutCallbackStillStoresAndSends) {
    addAccount("player01", "pw123456");
    ShareVale::sharedInstance()->setUserName(std::string("player01"));
    QXSDK::SetUserInfoDataWithRoleId("r1", "", "", "", "", std::nullopt, nullptr);
    waitFor([] { return !requestsTo("sdk/setRole.php").empty(); }, "the role report");
    // The request being seen is not enough. Waiting for the answer makes the null callback matter
    // within this test, at the point where a status would be delivered.
    waitForAnswers();
    EXPECT_TRUE(foundation::UserDefaults::standard().dictionary("roleInfo"));
}

// Logging out twice sends two notices, so an earlier logout does not suppress the next one. The
// second round also shows that the other helper stays visible when the first is already hidden.
TEST_F(AccountOperationsTest, LogoutSendsTheNoticeRecordsTheStateAndHidesTheFirstHelper) {
    addAccount("player01", "pw123456");
    auto store = ShareVale::sharedInstance();
    store->setUserName(std::string("player01"));
    store->setLoginStyle(LoginStyleLoggedIn);
    // This helper is both created and added to the window before the other, so the test does not
    // tell which of the two orders makes it the first.
    auto first = std::make_shared<KVHelper>(ui::Rect{0, 0, 60, 60});
    auto second = std::make_shared<KVHelper>(ui::Rect{0, 100, 60, 60});
    host_->addSubview(first);
    host_->addSubview(second);

    for (int round = 1; round <= 2; ++round) {
        QXSDK::LoginOut();
        // Checked right after the call, before any wait: the state changes without the server's
        // answer.
        EXPECT_EQ(store->loginStyle(), LoginStyleLoggedOut);
        // The recorded requests are not cleared between rounds, so the expected count rises with
        // the round.
        waitFor([&] { return requestsTo("sdk/logout.php").size() == static_cast<std::size_t>(round); },
                "the logout notice");
    }
    waitForAnswers();
    EXPECT_EQ(requestsTo("sdk/logout.php")[0]["a"], "player01");
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
    // The saved name stays for the next login form.
    EXPECT_EQ(store->userName(), Text("player01"));
}

// A saved name only fills in the form. The missing login request shows that opening the panel
// after a logout does not sign the player in by itself.
TEST_F(AccountOperationsTest, LogoutThenOpeningShowsTheFormWithTheSavedName) {
    auto store = ShareVale::sharedInstance();
    store->setUserName(std::string("player01"));
    QXSDK::LoginOut();
    openLogin();
    auto panel = panelWithLoginView();
    EXPECT_EQ(panel->loginView()->UsingStyle(), KVUsingStyleLoginForm);
    EXPECT_EQ(panel->loginView()->UserNameTF()->text(), "player01");
    EXPECT_TRUE(requestsTo("sdk/login.php").empty());
}

// Leading white space is skipped, one sign is allowed, and reading stops at the first character
// that is not a digit: "  +42abc" gives 42 and "\t7 8" gives 7. An absent text, or one without a
// leading number, gives 0. Numbers too large for a long stop at its limits and do not wrap around.
TEST(FacadeCodeText, ReadsTheLeadingNumber) {
    struct Case {
        Text text;
        long value;
    };
    const Case cases[] = {
        {"501", 501}, {"-8", -8}, {"  +42abc", 42}, {"\t7 8", 7}, {"abc", 0}, {"", 0},
        {std::nullopt, 0}, {"-", 0}, {"99999999999999999999999", LONG_MAX}, {"-99999999999999999999999", LONG_MIN},
    };
    for (const auto& c : cases) {
        // Names the absent text in the trace, which would otherwise look the same as the empty
        // one.
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(QXSDK::integerValueOfCode(c.text), c.value);
    }
}

}  // namespace
