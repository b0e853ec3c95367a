// The session and settings store: fresh-install values, the bundle
// configuration, the saved login, and the password's move into the keychain.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/QXSettings.h"
#include "tests/networing/NetworingFixture.h"

using Text = std::optional<std::string>;
using foundation::UserDefaults;

using ShareValeTest = NetworingTest;

TEST_F(ShareValeTest, FreshInstallation) {
    auto store = ShareVale::sharedInstance();
    EXPECT_EQ(store->loginStyle(), LoginStyleNeverLoggedIn);
    EXPECT_FALSE(store->userName());
    EXPECT_FALSE(store->GameVersion());
    EXPECT_FALSE(store->RefreshGameUrl());
    EXPECT_FALSE(store->userID());
    EXPECT_FALSE(store->ServiceID());
    EXPECT_FALSE(store->wxappID());
    // The phone type and version have values even on a fresh installation, unlike the properties
    // above.
    EXPECT_EQ(store->phoneType(), Text("3"));
    EXPECT_EQ(store->version(), Text("9.3"));
    // Without a private Secret Service the answer would depend on the keychain of the machine
    // running the test, so the check is left out.
    if (privateSecretService()) {
        EXPECT_FALSE(store->passWord());
    }
}

TEST_F(ShareValeTest, BundleConfigurationAndSettings) {
    auto store = ShareVale::sharedInstance();
    EXPECT_EQ(store->gameID(), Text("41"));
    EXPECT_EQ(store->appID(), Text("1001"));
    // The same text as appID(), but a different source: the channel test below shows that the
    // agent entry holds "qxlum", so this value comes from the channel file.
    EXPECT_EQ(store->chenelid(), Text("1001"));
    EXPECT_EQ(QXSettings::SDKServerBaseURL(), "http://qxsdk.localhost:8510/");
    EXPECT_EQ(QXSettings::webSignKey(), "qxdevsign");
    EXPECT_EQ(QXSettings::portalBaseURL(), "http://portal.localhost:8510/");
    // Checks the length alone, not the value.
    EXPECT_EQ(QXSettings::platformAppID().size(), 8u);
    // An unknown name gives an empty text, so a caller cannot tell a misspelt setting from an
    // empty one.
    EXPECT_EQ(QXSettings::value("noSuchSetting"), "");
}

TEST_F(ShareValeTest, ChannelComesFromTheFileWholeElseFromTheAgent) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // absent: no file
        Text channel;
        std::size_t debugLines;
    };
    // The line break stays part of the channel, as nothing is trimmed. An empty file falls back to
    // the agent silently, while a missing file falls back with one debug line.
    const Case cases[] = {
        {"four digits and a line break", "2048\n", "2048\n", 0},
        {"empty file", "", "qxlum", 0},
        {"no file", std::nullopt, "qxlum", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new store, because a channel once found is held and would hide the
        // changed file.
        restart();
        if (c.file) bundle_->writeFile("KAVChannel", *c.file);
        else bundle_->removeFile("KAVChannel");
        // Starts after the file is in place, so it captures the lines of the two lookups below and
        // nothing from the setup.
        foundation::LogCapture capture;
        EXPECT_EQ(ShareVale::sharedInstance()->chenelid(), c.channel);
        EXPECT_EQ(ShareVale::sharedInstance()->chenelid(), c.channel);  // held: no second look
        EXPECT_EQ(capture.debugLines().size(), c.debugLines);
        for (const auto& line : capture.debugLines()) EXPECT_EQ(line.rfind("ShareVale.cpp:", 0), 0u) << line;
    }
}

// Values that are found are held, but a failed lookup is not. This lets configuration that turns
// up later be picked up by the same store without a restart.
TEST_F(ShareValeTest, MissingConfigurationIsLookedUpAgain) {
    bundle_->removeFile("QX.plist");
    bundle_->removeFile("KAVChannel");
    auto store = ShareVale::sharedInstance();
    EXPECT_FALSE(store->gameID());
    EXPECT_FALSE(store->appID());
    EXPECT_FALSE(store->getKAVPlist());
    foundation::LogCapture capture;
    EXPECT_FALSE(store->chenelid());
    EXPECT_FALSE(store->chenelid());
    // Two accesses give two lines here, whereas the test above gets one line from two accesses
    // because the agent was found and held.
    EXPECT_EQ(capture.debugLines().size(), 2u);  // one per access that had to look

    // Written while the store is alive. The channel file is still missing, so the channel has to
    // come from QX_AGENT.
    bundle_->writeFile("QX.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>QX_GAMEID</key><string>77</string><key>QX_APPID</key><string>9</string>"
                                   "<key>QX_AGENT</key><string>agent</string></dict></plist>");
    EXPECT_EQ(store->gameID(), Text("77"));
    EXPECT_EQ(store->appID(), Text("9"));
    EXPECT_EQ(store->chenelid(), Text("agent"));
    bundle_->writeFile("QX.plist", "not a property list");
    // The file is now unreadable as a property list, yet the game ID survives because it no longer
    // depends on the file. getKAVPlist() below does read the file again and so finds nothing.
    EXPECT_EQ(store->gameID(), Text("77"));  // held once found
    EXPECT_FALSE(store->getKAVPlist());
}

TEST_F(ShareValeTest, LoginStateAndUserNameSurviveARestart) {
    auto store = ShareVale::sharedInstance();
    store->setLoginStyle(LoginStyleLoggedOut);
    store->setUserName("player01");
    // The restart drops the store's memory, so the values below must come from what was saved.
    restart();
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), LoginStyleLoggedOut);
    EXPECT_EQ(ShareVale::sharedInstance()->userName(), Text("player01"));
    ShareVale::sharedInstance()->setUserName(std::nullopt);
    restart();
    EXPECT_FALSE(ShareVale::sharedInstance()->userName());
    // Setting an absent name removes the entry itself; an empty text must not be left in its
    // place.
    EXPECT_FALSE(UserDefaults::standard().object("username"));
}

TEST_F(ShareValeTest, PasswordLivesInTheKeychainOnly) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    ShareVale::sharedInstance()->setPassWord("s3cret-pw");
    restart();
    EXPECT_EQ(ShareVale::sharedInstance()->passWord(), Text("s3cret-pw"));
    EXPECT_FALSE(UserDefaults::standard().object("pwd"));
    // Looks through every entry and not just "pwd", so a clear-text copy under another key is
    // caught too. Values that are not text compare as "".
    for (const auto& [key, value] : UserDefaults::standard().dictionaryRepresentation())
        EXPECT_NE(value.asString() ? *value.asString() : "", "s3cret-pw") << key;
    // An absent password must also clear the keychain, or the old one would return after the
    // restart.
    ShareVale::sharedInstance()->setPassWord(std::nullopt);
    restart();
    EXPECT_FALSE(ShareVale::sharedInstance()->passWord());
}

TEST_F(ShareValeTest, OldPasswordMovesIntoTheKeychainOnce) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    // Plants the entry an older installation would have left, before the new store exists.
    UserDefaults::standard().setString("pwd", "from-old-version");
    restart();
    EXPECT_EQ(ShareVale::sharedInstance()->passWord(), Text("from-old-version"));
    // Checked after passWord() has been read, so the test does not settle whether the move happens
    // when the store is created or at the first read.
    EXPECT_FALSE(UserDefaults::standard().object("pwd"));
    // "pwd" is gone by now, so after this second restart the keychain is the one place the
    // password can come from.
    restart();
    EXPECT_EQ(ShareVale::sharedInstance()->passWord(), Text("from-old-version"));

    // A password already in the keychain wins; the clear-text "pwd" goes.
    UserDefaults::standard().setString("pwd", "stale");
    restart();
    EXPECT_EQ(ShareVale::sharedInstance()->passWord(), Text("from-old-version"));
    EXPECT_FALSE(UserDefaults::standard().object("pwd"));
}

TEST_F(ShareValeTest, SettingThePasswordRemovesAnOldClearTextCopy) {
    if (!privateSecretService()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    // The absent value matters as much as the new one: clearing the password must remove the old
    // copy as well.
    const std::optional<std::string> values[] = {"new-pw", std::nullopt};
    for (const auto& value : values) {
        SCOPED_TRACE(value.value_or("(absent)"));
        UserDefaults::standard().setString("pwd", "old-clear-text");
        restart();
        // The setter is the first call on the new store, with no earlier read to trigger the move.
        // If "pwd" outlived this call, the next restart would move it into the keychain, and a
        // password that had been cleared would come back.
        ShareVale::sharedInstance()->setPassWord(value);
        EXPECT_FALSE(UserDefaults::standard().object("pwd"));
        restart();
        EXPECT_EQ(ShareVale::sharedInstance()->passWord(), value);  // no old copy comes back
        EXPECT_FALSE(UserDefaults::standard().object("pwd"));
    }
}

// Without a Secret Service (the bus address points nowhere) the password is
// absent, nothing is written to the user defaults instead, and a password
// still under "pwd" stays there rather than being lost. Runs in a child
// process, whose session bus is chosen before anything connects.
TEST(ShareValeKeychain, UnavailableKeychain) {
    // This style runs the test program anew for the child instead of carrying on from a fork, so
    // no bus connection made by an earlier test is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The bus address is set before the store is first used. "kept-old" is then saved, a read and
    // a write of the password are tried, and both singletons are dropped so that the final checks
    // see saved state. A count of exactly one entry shows that "new-pw" was not put into the user
    // defaults under some other key. The child reports through its exit code and the text on
    // stderr, and both must match.
    EXPECT_EXIT(
        {
            testsupport::TestBundle bundle;
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bundle.homePath() + "/no-bus-here").c_str(), 1);
            ShareVale::distroyInstance();
            UserDefaults::standard().setString("pwd", "kept-old");
            UserDefaults::resetStandard();
            auto store = ShareVale::sharedInstance();
            bool ok = !store->passWord();
            store->setPassWord("new-pw");
            ShareVale::distroyInstance();
            UserDefaults::resetStandard();
            ok = ok && !ShareVale::sharedInstance()->passWord();
            ok = ok && UserDefaults::standard().string("pwd") == Text("kept-old");
            ok = ok && UserDefaults::standard().dictionaryRepresentation().size() == 1;
            std::fprintf(stderr, "unavailable keychain road %s\n", ok ? "held" : "FAILED");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "unavailable keychain road held");
}

TEST_F(ShareValeTest, MemoryOnlyValues) {
    auto store = ShareVale::sharedInstance();
    store->setServiceID("s9");
    store->setWxappID("wx123");
    // A game ID set by hand takes precedence over the one in the bundle, but only until the
    // restart, after which "41" from the bundle is back.
    store->setGameID("override");
    EXPECT_EQ(store->ServiceID(), Text("s9"));
    EXPECT_EQ(store->wxappID(), Text("wx123"));
    EXPECT_EQ(store->gameID(), Text("override"));
    restart();
    EXPECT_FALSE(ShareVale::sharedInstance()->ServiceID());
    EXPECT_FALSE(ShareVale::sharedInstance()->wxappID());
    EXPECT_EQ(ShareVale::sharedInstance()->gameID(), Text("41"));
}
