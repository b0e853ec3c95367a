// The application's home folder: where it lies when none is chosen, which
// folders are refused for the player's private data, and the owner-only mode
// of every file written there.
#include "platform/foundation/HomeDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "tests/foundation/FoundationFixture.h"

namespace foundation {
namespace {

class HomeDirectoryTest : public testing::FoundationFixture {};

// Sets (or unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(HomeDirectoryTest, DefaultHomeIsTheApplicationsFolderInTheUsersDataFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", "/data/of/user", "/home/user", "/data/of/user/qxportal/home"},
        {"relative XDG_DATA_HOME is ignored", "data", "/home/user", "/home/user/.local/share/qxportal/home"},
        {"HOME only", std::nullopt, "/home/user", "/home/user/.local/share/qxportal/home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(HomeDirectory::defaultPath(), c.expected);
    }
    // Without either, the user database names the user's home folder.
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv unset("HOME", std::nullopt);
    const std::string found = HomeDirectory::defaultPath();
    EXPECT_EQ(found.rfind("/.local/share/qxportal/home"), found.size() - 27) << found;
}

// A home folder that another user prepared, or that others can write to,
// could hand the application planted settings or read the player's session:
// it is refused with a reason that names the folder.
TEST_F(HomeDirectoryTest, FolderOfAnotherUserOrWritableByOthersIsRefused) {
    struct Case {
        const char* name;
        unsigned mode;
        bool otherOwner;
        const char* reason;  // nullptr: accepted
    };
    const Case cases[] = {
        {"private", 0700, false, nullptr},
        {"readable by others", 0755, false, nullptr},
        {"writable by everyone", 0777, false, "can be written by other users (mode 0777)"},
        {"writable by the group", 0770, false, "can be written by other users (mode 0770)"},
        {"another user's", 0700, true, "belongs to another user (uid 65534)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) {
            std::cout << "[ skipped ] " << c.name << ": only root can give a folder to another user\n";
            continue;
        }
        const std::string dir = home / (std::string("homes/") + c.name);
        ASSERT_TRUE(files::createDirectories(dir));
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        }
        HomeDirectory::setPath(dir);
        const auto reason = HomeDirectory::unsafeReason();
        if (!c.reason) {
            EXPECT_FALSE(reason) << *reason;
            continue;
        }
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find("\"" + dir + "\""), std::string::npos) << *reason;
        EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
    }
    // A missing home is made, for this user only.
    const std::string fresh = home / "homes/fresh/home";
    HomeDirectory::setPath(fresh);
    EXPECT_FALSE(HomeDirectory::unsafeReason());
    EXPECT_EQ(modeOf(fresh), 0700u);
    // A file where the folder should be.
    ASSERT_TRUE(files::writeFileAtomically(home / "homes/file", "x"));
    HomeDirectory::setPath(home / "homes/file");
    const auto reason = HomeDirectory::unsafeReason();
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("is not a folder"), std::string::npos) << *reason;
}

// The session's files are the owner's only, whatever mode the file they
// replace had (a defaults file planted or loosened by hand).
TEST_F(HomeDirectoryTest, DefaultsFileIsWrittenOwnerOnlyWhateverModeItHad) {
    auto& defaults = UserDefaults::standard();
    defaults.setString("username", "player01");
    EXPECT_EQ(modeOf(preferencesFile()), files::kPrivateFileMode);
    for (unsigned before : {0666u, 0644u, 0640u, 0400u}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(::chmod(preferencesFile().c_str(), before), 0);
        defaults.setInteger("LoginStyle", before);
        EXPECT_EQ(modeOf(preferencesFile()), files::kPrivateFileMode);
    }
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().string("username"), "player01");
}

}  // namespace
}  // namespace foundation
