#include "platform/foundation/Keychain.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/foundation/TempDir.h"

extern char** environ;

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

// Runs in a child process only (see UnavailableWithoutSecretService): its
// session bus address points at a socket that does not exist.
TEST(KeychainProbe, WithoutSecretService) {
    if (!std::getenv("QX_KEYCHAIN_PROBE")) GTEST_SKIP() << "runs as the child of UnavailableWithoutSecretService";
    LogCapture log;
    EXPECT_FALSE(Keychain::isAvailable());
    EXPECT_FALSE(Keychain::setPassword("org.qxportal.tests", "alice", kSecret));
    EXPECT_FALSE(Keychain::password("org.qxportal.tests", "alice"));
    EXPECT_FALSE(Keychain::deletePassword("org.qxportal.tests", "alice"));
    EXPECT_FALSE(Keychain::setPassword("org.qxportal.tests", "alice", kSecret));
    // Reported once, and never with the password.
    ASSERT_EQ(log.systemLines().size(), 1u);
    EXPECT_EQ(log.systemLines()[0].find(kSecret), std::string::npos);
    std::puts("keychain probe ran");
}

TEST(KeychainTest, UnavailableWithoutSecretService) {
    testing::TempDir dir;
    files::createDirectories(dir / "home");
    // The child sees a dead bus address (so nothing is auto-launched) and a
    // home of its own, to show that nothing is written anywhere instead.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "QX_PRIVATE_SECRET_SERVICE" || name == "HOME" ||
            name.rfind("XDG_", 0) == 0 || name == "GTEST_OUTPUT")
            continue;
        env.push_back(entry);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus-here"));
    env.push_back("HOME=" + (dir / "home"));
    env.push_back("XDG_DATA_HOME=" + (dir / "home/data"));
    env.push_back("XDG_CONFIG_HOME=" + (dir / "home/config"));
    env.push_back("XDG_CACHE_HOME=" + (dir / "home/cache"));
    env.push_back("XDG_RUNTIME_DIR=" + (dir / "home/run"));
    env.push_back("QX_KEYCHAIN_PROBE=1");
    if (!std::getenv("LSAN_OPTIONS"))
        env.push_back(std::string("LSAN_OPTIONS=suppressions=") + QX_SOURCE_DIR + "/tests/lsan.supp");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=KeychainProbe.WithoutSecretService";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    const std::string outPath = dir / "probe.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0) << std::strerror(rc);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string output = files::readFile(outPath).value_or("");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("keychain probe ran"), std::string::npos) << output;
    EXPECT_EQ(output.find(kSecret), std::string::npos);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"probe.out"});
}

}  // namespace
}  // namespace foundation
