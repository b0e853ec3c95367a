#include "platform/foundation/Keychain.h"

#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/foundation/TempDir.h"

namespace foundation {
namespace {

constexpr const char* kSecret = "s3cr3t-pässword";

// Set by scripts/with-secret-service.sh: a private Secret Service answers on
// this session bus, so the tests may store items in it.
bool privateSecretService() { return std::getenv("QX_PRIVATE_SECRET_SERVICE") != nullptr; }

TEST(KeychainTest, RoundTripUnderPrivateSecretService) {
    if (!privateSecretService())
        GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    ASSERT_TRUE(Keychain::isAvailable());
    LogCapture log;
    const std::string service = "org.qxportal.tests." + std::to_string(::getpid());

    EXPECT_FALSE(Keychain::password(service, "alice"));
    ASSERT_TRUE(Keychain::setPassword(service, "alice", kSecret));
    EXPECT_EQ(Keychain::password(service, "alice"), kSecret);
    EXPECT_FALSE(Keychain::password(service, "bob"));
    EXPECT_FALSE(Keychain::password(service + ".other", "alice"));

    ASSERT_TRUE(Keychain::setPassword(service, "alice", "replaced"));
    ASSERT_TRUE(Keychain::setPassword(service, "bob", ""));
    EXPECT_EQ(Keychain::password(service, "alice"), "replaced");
    EXPECT_EQ(Keychain::password(service, "bob"), "");

    EXPECT_TRUE(Keychain::deletePassword(service, "alice"));
    EXPECT_FALSE(Keychain::password(service, "alice"));
    EXPECT_TRUE(Keychain::deletePassword(service, "alice"));  // nothing left is fine
    EXPECT_EQ(Keychain::password(service, "bob"), "");
    EXPECT_TRUE(Keychain::deletePassword(service, "bob"));
    EXPECT_TRUE(log.allLines().empty());
}

// Without a Secret Service the storage is unavailable: reads give nothing,
// writes fail, the failure is logged once without the password, and nothing is
// written anywhere instead. Runs in a child process (a death test), whose bus
// address and home are chosen before anything connects to a bus.
TEST(KeychainTest, UnavailableWithoutSecretService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TempDir dir;
            files::createDirectories(dir / "home");
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus-here")).c_str(), 1);
            ::setenv("HOME", (dir / "home").c_str(), 1);
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
                ::setenv(name, (dir / "home").c_str(), 1);
            ::unsetenv("QX_PRIVATE_SECRET_SERVICE");

            LogCapture log;
            bool ok = !Keychain::isAvailable();
            ok = ok && !Keychain::setPassword("org.qxportal.tests", "alice", kSecret);
            ok = ok && !Keychain::password("org.qxportal.tests", "alice");
            ok = ok && !Keychain::deletePassword("org.qxportal.tests", "alice");
            ok = ok && !Keychain::setPassword("org.qxportal.tests", "alice", kSecret);
            auto lines = log.systemLines();
            ok = ok && lines.size() == 1 && lines[0].find(kSecret) == std::string::npos;
            ok = ok && dir.files().empty();
            std::fprintf(stderr, "keychain without a service %s\n", ok ? "held" : "FAILED");
            std::fflush(stderr);
            // Leave at once: GLib's process-lifetime allocations are no concern here.
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "keychain without a service held");
}

}  // namespace
}  // namespace foundation
