// The account requests against the devserver: the fields they send, their
// success and failure roads with their exact texts, and their effects on the
// user defaults.
#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "tests/networing/DevServerFixture.h"

using foundation::RunLoop;
using foundation::UserDefaults;
using nlohmann::json;
using testsupport::DevServer;
using Text = std::optional<std::string>;

namespace {

// Collects what either callback of one login reports. Both count into calls, so a login that
// reported success and failure would show as 2. alertsAtFailure is taken inside the failure
// callback, which lets a test tell whether a notice came before or after it.
struct LoginOutcome {
    int calls = 0;
    std::shared_ptr<LoginResult> result;
    bool failed = false;
    Text message, code;
    std::size_t alertsAtFailure = 0;
};

// Starts a login and returns without waiting. The callbacks hold a reference to out, so it must
// stay alive until one of them has run; callers wait on out.calls before leaving its scope.
void login(const Text& name, const Text& password, LoginOutcome& out) {
    LonginWithUsername(
        name, password,
        [&out](std::shared_ptr<LoginResult> result) {
            ++out.calls;
            out.result = std::move(result);
        },
        [&out](const Text& message, const Text& code) {
            ++out.calls;
            out.failed = true;
            out.message = message;
            out.code = code;
            out.alertsAtFailure = ui::Application::shared().alerts().size();
        });
}

struct MessageOutcome {
    int calls = 0;
    int successes = 0;
    Text message;
};

// Makes a failure callback that counts into out and keeps the message. It refers to out and does
// not copy it, so out must outlive the request. successes is left to the caller's own success
// callback.
KVMessageBlock failureInto(MessageOutcome& out) {
    return [&out](const Text& message) {
        ++out.calls;
        out.message = message;
    };
}

class AccountRequestsTest : public DevServerTest {
protected:
    void addAccount(const std::string& name, const std::string& password) {
        // The outermost braces around the name and password make a JSON list with one object in
        // it. With one pair fewer, "accounts" would be the object itself.
        DevServer::shared().setState({{"accounts", {{{"name", name}, {"password", password}}}}});
    }
};

}  // namespace

TEST_F(AccountRequestsTest, LoginSucceedsWithTheServersSignedAnswer) {
    addAccount("player01", "pw123456");
    LoginOutcome out;
    login(std::string("player01"), std::string("pw123456"), out);
    waitForOneCall(out.calls);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->code(), Text("1"));
    EXPECT_EQ(out.result->userName(), Text("player01"));
    EXPECT_EQ(out.result->urserPwd(), Text("pw123456"));
    EXPECT_EQ(out.result->mesage(), Text("登录成功"));
    // The time must be there before the next check, which dereferences it to rebuild the
    // signature.
    ASSERT_TRUE(out.result->sinceTime());
    // The expected signature is the MD5 of name, app key and login time in exactly this order. The
    // time is taken from the answer, so the test needs no fixed clock.
    EXPECT_EQ(out.result->sign(),
              Text(md5String("username=player01&appkey=qxdevsign&logintime=" + *out.result->sinceTime())));

    // The whole object is compared, so an extra field fails as surely as a wrong one. The password
    // is compared in masked form because that is how the server records it.
    EXPECT_EQ(onlyRequestFields("sdk/login.php"),
              json({{"a", "player01"}, {"b", DevServer::masked("pw123456")}, {"c", "3"}, {"d", "41"},
                    {"e", foundation::Device::current().advertisingIdentifier()}, {"f", "1001"}, {"g", "1001"}}));
    EXPECT_TRUE(ui::Application::shared().alerts().empty());
}

TEST_F(AccountRequestsTest, LoginFailuresCarryTheAnswersMessageAndStatus) {
    addAccount("player01", "pw123456");
    struct Case {
        const char* name;
        std::optional<json> forced;  // else the server's own refusal
        Text message, code;
    };
    // The status is compared as text, so the number 1 is a failure even though it is reported as
    // "1". A status that is an object is reported as its JSON text, and an answer that is a list
    // gives neither message nor status.
    const Case cases[] = {
        {"wrong password", std::nullopt, "用户名或密码错误", "0"},
        {"message and status", json{{"a", "0"}, {"g", "账号已冻结"}}, "账号已冻结", "0"},
        {"no message", json{{"a", "5"}}, std::nullopt, "5"},
        {"status as a number", json{{"a", 1}, {"g", "x"}}, "x", "1"},
        {"status as an object", json{{"a", {{"v", 1}}}}, std::nullopt, "{\"v\":1}"},
        {"answer is a list", json::array({"1"}), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a forced answer the server judges the login itself, and refuses it because
        // "wrong-pw" is not the password of player01.
        if (c.forced) DevServer::shared().forceAnswer("sdk/login.php", *c.forced);
        LoginOutcome out;
        login(std::string("player01"), std::string("wrong-pw"), out);
        waitForOneCall(out.calls);
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(out.code, c.code);
    }
    // Lets work still queued after the last callback run first, so that a late notice would be
    // there to be seen.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ui::Application::shared().alerts().empty());  // refusals show no notice
}

TEST_F(AccountRequestsTest, LoginThatCannotReachTheServerReports501ThenShowsTheNotice) {
    for (const char* fault : {"refuse", "not_codec"}) {
        SCOPED_TRACE(fault);
        // Clears the alerts of the previous round, since each round counts its own.
        ui::Application::shared().resetForTesting();
        DevServer::shared().setFault(fault);
        LoginOutcome out;
        login(std::string("player01"), std::string("pw"), out);
        waitForOneCall(out.calls);
        ASSERT_TRUE(out.failed);
        // The two faults take different roads. A refused connection gives fixed texts and a
        // notice, while an answer that arrives but cannot be decoded gives neither.
        if (std::string(fault) == "refuse") {
            EXPECT_EQ(out.message, Text("无法连接服务器"));
            EXPECT_EQ(out.code, Text("501"));
            EXPECT_EQ(out.alertsAtFailure, 0u);  // the notice follows the callback
            ASSERT_EQ(ui::Application::shared().alerts().size(), 1u);
            // The notice carries the same text as the callback's message.
            EXPECT_EQ(ui::Application::shared().topAlert()->title(), Text("无法连接服务器"));
        } else {
            // An answer that does not decode is a failed status with no texts.
            EXPECT_EQ(out.message, std::nullopt);
            EXPECT_EQ(out.code, std::nullopt);
            EXPECT_TRUE(ui::Application::shared().alerts().empty());
        }
    }
}

TEST_F(AccountRequestsTest, QuickRegistration) {
    // Makes the "name taken" row below fail at the server, while "newbie" is still free for the
    // first registration.
    addAccount("taken", "pw");
    // Opened before the request starts, so that the system line checked further down is caught.
    foundation::LogCapture capture;
    MessageOutcome failure;
    int calls = 0;
    std::shared_ptr<RegisterResult> result;
    registerNewWithUsername(
        std::string("newbie"), std::string("pw654321"),
        [&](std::shared_ptr<RegisterResult> r) {
            ++calls;
            result = std::move(r);
        },
        [&](const Text& m) {
            ++calls;
            failure.message = m;
        });
    waitForOneCall(calls);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userName(), Text("newbie"));
    EXPECT_EQ(result->mesage(), Text("注册成功"));
    // These are the login's fields plus "h".
    EXPECT_EQ(onlyRequestFields("sdk/registernew.php"),
              json({{"a", "newbie"}, {"b", DevServer::masked("pw654321")}, {"c", "3"}, {"d", "41"},
                    {"e", foundation::Device::current().advertisingIdentifier()}, {"f", "1001"}, {"g", "1001"},
                    {"h", "9.3"}}));
    // Compares the whole list, so the line must appear once and no other system line may join it.
    EXPECT_EQ(capture.systemLines(), std::vector<std::string>{"未开启"});

    struct Case {
        const char* name;
        const char* fault;
        std::string user;
        Text expectedStart;
    };
    // An empty expectedStart demands that no message comes at all; it does not mean "unchecked".
    // The transport error is matched only by its start, up to "-100", so codes such as -1001 and
    // -1004 both pass.
    const Case cases[] = {
        {"name taken", nullptr, "taken", "用户名已存在"},
        {"not reachable", "refuse", "someone", "Error Domain=NSURLErrorDomain Code=-100"},
        {"answer not decodable", "bad_gzip", "someone", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) DevServer::shared().setFault(c.fault);
        MessageOutcome out;
        registerNewWithUsername(
            c.user, std::string("pw"), [&](std::shared_ptr<RegisterResult>) { ++out.calls, ++out.successes; },
            failureInto(out));
        waitForOneCall(out.calls);
        EXPECT_EQ(out.successes, 0);
        if (!c.expectedStart) {
            EXPECT_EQ(out.message, std::nullopt);
        } else {
            ASSERT_TRUE(out.message);
            // rfind with position 0 can match only at the very start, so 0 means that the message
            // begins with the expected text.
            EXPECT_EQ(out.message->rfind(*c.expectedStart, 0), 0u) << *out.message;
        }
    }
}

TEST_F(AccountRequestsTest, LogoutNoticeSendsTheSavedLoginAndReportsNothing) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    auto& loop = RunLoop::main();
    // With a manual clock, time moves only when the test advances it, so the timeout below costs
    // no real waiting.
    loop.useManualClock();
    auto store = ShareVale::sharedInstance();
    // The logout call takes no arguments and sends the name and password held here, so both must
    // be set before it.
    store->setUserName("player01");
    store->setPassWord("saved-pw");
    DevServer::shared().setFault("stall");  // the answer never comes
    LonginOutSendToService();
    // There is no callback to wait for, so the test waits until the server has recorded the
    // request. Its answer is still outstanding at that point.
    ASSERT_TRUE(loop.runUntil([] { return DevServer::shared().requests().size() == 1; }, 10));
    EXPECT_EQ(onlyRequestFields("sdk/logout.php"),
              json({{"a", "player01"}, {"b", DevServer::masked("saved-pw")}, {"c", "3"}, {"d", "41"}, {"f", "1001"}, {"g", "1001"},
                    {"h", "9.3"}}));
    loop.advance(11);  // the transport gives up; nobody is told
    // An empty count shows that the timeout ended the request, so a logout that gets no answer
    // does not linger.
    EXPECT_EQ(NetWorkManager::sharedInstance()->requestsInFlight(), 0u);
}

TEST_F(AccountRequestsTest, RoleReportSendsTheStoredRecord) {
    // The server needs a known account to accept the report; the next test has a row that fails
    // without one.
    DevServer::shared().setState({{"accounts", {{{"name", "player01"}, {"password", "pw"}}}}});
    ShareVale::sharedInstance()->setUserName("player01");
    // The report takes no role arguments and reads this dictionary instead. Its keys become fields
    // c to g in the order roleId, roleName, Level, zoneId, zoneName, while the user name travels
    // as "a".
    UserDefaults::standard().setDictionary(
        "roleInfo", {{"roleId", "r7"}, {"roleName", "勇者"}, {"Level", "12"}, {"zoneId", "z1"}, {"zoneName", "一区"}});
    MessageOutcome out;
    SetRoleInfoWithInfosuccess([&] { ++out.calls, ++out.successes; }, failureInto(out));
    waitForOneCall(out.calls);
    EXPECT_EQ(out.successes, 1);
    EXPECT_EQ(onlyRequestFields("sdk/setRole.php"),
              json({{"a", "player01"}, {"b", "41"}, {"c", "r7"}, {"d", "勇者"}, {"e", "12"}, {"f", "z1"},
                    {"g", "一区"}, {"h", ""}, {"i", "1001"}}));
    // Looks at the server's own state as well, since a success callback alone would not prove that
    // the role was kept.
    const json roles = DevServer::shared().state()["roles"];
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0]["roleName"], "勇者");
}

TEST_F(AccountRequestsTest, RoleReportJudgesCodeAsAnInteger) {
    struct Case {
        const char* name;
        std::optional<json> forced;
        const char* fault;
        bool succeeds;
        Text message;
    };
    // Here the number 1 and the text "1" both succeed, unlike the login, where only the text does.
    // The answer's "msg" is not passed on: code 0 with "x" still reports the fixed text. In the
    // row without an account nothing is forced, and the server refuses by itself.
    const Case cases[] = {
        {"code as number 1", json{{"code", 1}}, nullptr, true, std::nullopt},
        {"code as text 1", json{{"code", "1"}}, nullptr, true, std::nullopt},
        {"code 0", json{{"code", "0"}, {"msg", "x"}}, nullptr, false, "信息错误"},
        {"no record, no account", std::nullopt, nullptr, false, "信息错误"},
        {"answer not decodable", std::nullopt, "not_codec", false, "信息错误"},
        {"not reachable", std::nullopt, "refuse", false, "无法链接服务器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.forced) DevServer::shared().forceAnswer("sdk/setRole.php", *c.forced);
        if (c.fault) DevServer::shared().setFault(c.fault);
        MessageOutcome out;
        SetRoleInfoWithInfosuccess([&] { ++out.calls, ++out.successes; }, failureInto(out));
        waitForOneCall(out.calls);
        EXPECT_EQ(out.successes, c.succeeds ? 1 : 0);
        // On success the failure callback never runs, so the message is expected to stay empty.
        EXPECT_EQ(out.message, c.message);
    }
    // Without any record every role field goes out as "".
    const json requests = DevServer::shared().requests();
    // No row stores a role record, so the last request shows this as well as any other would.
    EXPECT_EQ(requests.back()["fields"]["c"], "");
}

namespace {

// Collects the result of one version check. storedDuringCallback is the saved version as it stood
// while the success callback ran, which shows whether the new value is written before or after it.
struct VersionOutcome {
    int calls = 0;
    std::shared_ptr<VersionInfo> info;
    Text message;
    Text storedDuringCallback;
};

// Starts a check and returns at once; out must live until a callback has run. The saved version is
// read inside the success callback, because a read after the wait would already see the new value.
void checkVersion(VersionOutcome& out) {
    getCurrentGameVersionsuccess(
        [&out](std::shared_ptr<VersionInfo> info) {
            ++out.calls;
            out.info = std::move(info);
            out.storedDuringCallback = UserDefaults::standard().string("QXSDKGameVesion");
        },
        [&out](const Text& message) {
            ++out.calls;
            out.message = message;
        });
}

}  // namespace

TEST_F(AccountRequestsTest, VersionCheckKeepsTheKnownVersion) {
    auto& defaults = UserDefaults::standard();
    // The saved value is sent as field "d", so this is the "-1" found in the request below.
    defaults.setString("QXSDKGameVesion", std::string("-1"));  // the login panel's first start

    VersionOutcome current;
    checkVersion(current);
    waitForOneCall(current.calls);
    ASSERT_TRUE(current.info);
    EXPECT_FALSE(current.info->isNeedUpdate());
    EXPECT_EQ(current.storedDuringCallback, Text("-1"));  // written after the callback
    // The "current" answer replaces the "-1" with the server's version.
    EXPECT_EQ(defaults.string("QXSDKGameVesion"), Text("1.0.0"));
    EXPECT_EQ(onlyRequestFields("sdk/update.php"),
              json({{"a", "1001"}, {"b", "41"}, {"c", "1001"}, {"d", "-1"}, {"e", "ios"}}));

    // A forced update: "-2" is kept and sent next time, with the address.
    DevServer::shared().reset();
    DevServer::shared().setState({{"version", {{"gameVersion", "2.0.0"}, {"forceUpdate", true},
                                               {"updateURL", "http://download.localhost/new"}}}});
    VersionOutcome forced;
    checkVersion(forced);
    waitForOneCall(forced.calls);
    ASSERT_TRUE(forced.info);
    EXPECT_TRUE(forced.info->isNeedUpdate());
    EXPECT_TRUE(forced.info->isForce());
    EXPECT_EQ(forced.info->gameVersion(), Text("2.0.0"));
    EXPECT_EQ(forced.info->upUrl(), Text("http://download.localhost/new"));
    EXPECT_EQ(defaults.string("QXSDKGameVesion"), Text("-2"));
    EXPECT_EQ(defaults.string("QXSDKNewGameUrl"), Text("http://download.localhost/new"));
    // The address is kept in two places, the user defaults and ShareVale, and both must agree.
    EXPECT_EQ(ShareVale::sharedInstance()->RefreshGameUrl(), Text("http://download.localhost/new"));

    // Clears the server's record, so that the next check again finds a single request. The
    // client's saved "-2" survives this, as the field sent below shows.
    DevServer::shared().reset();
    DevServer::shared().setState({{"version", {{"forceUpdate", false}}}});
    VersionOutcome offered;
    checkVersion(offered);
    waitForOneCall(offered.calls);
    EXPECT_EQ(onlyRequestFields("sdk/update.php")["d"], "-2");
    ASSERT_TRUE(offered.info);
    // An update that is offered but not forced still counts as needed; only isForce() tells the
    // two apart.
    EXPECT_TRUE(offered.info->isNeedUpdate());
    EXPECT_FALSE(offered.info->isForce());
    EXPECT_EQ(defaults.string("QXSDKGameVesion"), Text("-2"));  // only a forced offer or "current" writes it
}

TEST_F(AccountRequestsTest, VersionCheckFailures) {
    struct Case {
        const char* name;
        std::optional<json> forced;
        const char* fault;
        Text message;
    };
    // Only statuses 1 and 2 succeed, so 3 fails, as does a missing status. In the list row the 2
    // is an element and not the value of "a", so it does not count. An answer cut off in the
    // middle of its body is treated like an unreachable server and gets that text.
    const Case cases[] = {
        {"status 3", json{{"a", "3"}}, nullptr, "信息错误"},
        {"status missing", json{{"d", "1.0"}}, nullptr, "信息错误"},
        {"answer is a list", json::array({2}), nullptr, "信息错误"},
        {"answer not decodable", std::nullopt, "bad_gzip", "信息错误"},
        {"not reachable", std::nullopt, "close_mid_body", "无法链接服务器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.forced) DevServer::shared().forceAnswer("sdk/update.php", *c.forced);
        if (c.fault) DevServer::shared().setFault(c.fault);
        VersionOutcome out;
        checkVersion(out);
        waitForOneCall(out.calls);
        EXPECT_FALSE(out.info);
        EXPECT_EQ(out.message, c.message);
    }
    // No failure may write the saved version. object() is asked so that a value of any type would
    // be noticed.
    EXPECT_FALSE(UserDefaults::standard().object("QXSDKGameVesion"));
}

TEST_F(AccountRequestsTest, RequestsThatCarryAPasswordNeverLogIt) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    // An unusual text, so that finding it in a log line can only mean that the password was
    // written there.
    const std::string password = "pw-never-logged-9";
    addAccount("player01", password);
    ShareVale::sharedInstance()->setUserName("player01");
    ShareVale::sharedInstance()->setPassWord(password);
    struct Case {
        const char* name;
        // Starts one request. Those with callbacks count into calls, but the logout has none and
        // ignores it.
        std::function<void(int& calls)> start;
    };
    const Case cases[] = {
        {"login",
         [&](int& calls) {
             LonginWithUsername(std::string("player01"), password, [&](auto) { ++calls; },
                                [&](const Text&, const Text&) { ++calls; });
         }},
        {"quick registration",
         [&](int& calls) {
             registerNewWithUsername(std::string("player02"), password, [&](auto) { ++calls; },
                                     [&](const Text&) { ++calls; });
         }},
        {"logout notice", [](int&) { LonginOutSendToService(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each row, opened before the request starts, so that every line
        // checked belongs to that request.
        foundation::LogCapture capture;
        int calls = 0;
        c.start(calls);
        // Waits for the transport to become idle instead of for a callback, because the logout
        // would never report one. It also keeps calls alive until the callbacks that refer to it
        // are done.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; }, 20));
        // Guards against an empty success: if the parameters were no longer logged, no line could
        // contain the password and the search would prove nothing.
        bool parametersShown = false;
        for (const auto& line : capture.allLines()) {
            EXPECT_EQ(line.find(password), std::string::npos) << line;
            if (line.find("请求参数 : ") != std::string::npos) {
                parametersShown = true;
                // "player0" is the common start of player01 and player02, so one check serves all
                // the rows.
                EXPECT_NE(line.find("player0"), std::string::npos) << line;  // the user name is shown
            }
        }
        EXPECT_TRUE(parametersShown);
    }
    // The server saw the password each time (its record shows it masked).
    for (const auto& request : DevServer::shared().requests())
        EXPECT_EQ(request["fields"]["b"], DevServer::masked(password));
}
