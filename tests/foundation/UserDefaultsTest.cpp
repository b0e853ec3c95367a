/*
 * Checks that user defaults reach disk with each write, load again in a new instance, and cope
 * with damaged files, killed writers and failed writes. Most tests write through the shared
 * instance, drop it with resetStandard to imitate a new process, and read through the next one,
 * which loads the file afresh. Others work on the preferences file directly, to plant damage or
 * stale temporary files before a load. Logging is captured where a failure should give exactly one
 * line, so the order of reset, capture and load matters.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/foundation/Log.h"
#include "tests/foundation/FoundationFixture.h"

namespace foundation {
namespace {

// The tests rely on the fixture for `home` and for the path of the preferences file, below which
// everything is written.
class UserDefaultsTest : public testing::FoundationFixture {};

TEST_F(UserDefaultsTest, ValuesSurviveANewProcess) {
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), preferencesFile());
    defaults.setInteger("LoginStyle", 2);
    defaults.setString("username", "玩家01");
    defaults.setBool("firstInstall", true);
    defaults.setReal("ratio", 0.1);
    // The quarter second must survive. PropertyListTest shows the XML form rounding dates to whole
    // seconds, so the store has to use a form that keeps fractions.
    defaults.setDate("when", 1700000000.25);
    defaults.setData("blob", Bytes{1, 2, 3});
    defaults.setArray("list", {1, "a"});
    defaults.setDictionary("roleInfo", {{"roleId", "7"}, {"Level", "3"}});
    defaults.setString("gone", "x");
    defaults.remove("gone");

    // No synchronize: every write is on disk when it returns.
    UserDefaults::resetStandard();
    auto& fresh = UserDefaults::standard();
    // Only the address of the earlier object is used here; all values are read through the new
    // one, so they can only come from the file.
    ASSERT_NE(&fresh, &defaults);
    EXPECT_EQ(fresh.integer("LoginStyle"), 2);
    EXPECT_EQ(fresh.string("username"), "玩家01");
    EXPECT_TRUE(fresh.boolean("firstInstall"));
    EXPECT_EQ(fresh.real("ratio"), 0.1);
    EXPECT_EQ(fresh.date("when"), 1700000000.25);
    EXPECT_EQ(fresh.data("blob"), (Bytes{1, 2, 3}));
    EXPECT_EQ(fresh.array("list"), (PlistValue::Array{1, "a"}));
    EXPECT_EQ(fresh.dictionary("roleInfo")->at("roleId"), PlistValue("7"));
    // The key was written and removed again before the reset, so the removal must have reached the
    // disk too.
    EXPECT_FALSE(fresh.object("gone"));
}

TEST_F(UserDefaultsTest, RegistrationDomainIsConsultedButNeverStored) {
    auto& defaults = UserDefaults::standard();
    // LoginStyle is both registered as 0 and stored as 1, while UserAgent is only registered. This
    // separates the lookup order from what gets written.
    defaults.registerDefaults({{"UserAgent", "agent qxlum ios"}, {"LoginStyle", 0}});
    defaults.setInteger("LoginStyle", 1);
    EXPECT_EQ(defaults.string("UserAgent"), "agent qxlum ios");
    EXPECT_EQ(defaults.integer("LoginStyle"), 1);  // stored value wins
    EXPECT_TRUE(defaults.synchronize());

    auto onDisk = PropertyList::readFile(preferencesFile());
    ASSERT_TRUE(onDisk) << onDisk.error;
    // The whole file is compared, so a registered value that leaked into it would fail the test.
    EXPECT_EQ(*onDisk.value, PlistValue(PlistValue::Dictionary{{"LoginStyle", 1}}));

    UserDefaults::resetStandard();
    // Registered values live in the instance alone, so each new process has to register them again
    // before reading.
    EXPECT_FALSE(UserDefaults::standard().object("UserAgent"));
    EXPECT_EQ(UserDefaults::standard().integer("LoginStyle"), 1);
}

TEST_F(UserDefaultsTest, TruncatedFileLoadsAsEmptyWithOneLogLine) {
    UserDefaults::standard().setString("username", "someone");
    UserDefaults::standard().setInteger("LoginStyle", 1);
    auto bytes = files::readFile(preferencesFile());
    ASSERT_TRUE(bytes);
    // Half a file stands for a write that was cut short.
    ASSERT_TRUE(files::writeFileAtomically(preferencesFile(), bytes->substr(0, bytes->size() / 2)));

    UserDefaults::resetStandard();
    // Capturing starts after the reset and before standard(), because the damaged file is read and
    // logged when the new instance is made.
    LogCapture log;
    auto& defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.object("username"));
    // The getters treat the unreadable file as one without keys: 0 for an integer, nothing for a
    // string.
    EXPECT_EQ(defaults.integer("LoginStyle"), 0);
    EXPECT_FALSE(defaults.string("LoginStyle"));
    // Asserted rather than expected, since the next line indexes the first entry.
    ASSERT_EQ(log.allLines().size(), 1u);
    EXPECT_NE(log.systemLines()[0].find(preferencesFile()), std::string::npos);

    // Carries on working: the next write replaces the damaged file.
    defaults.setString("username", "again");
    EXPECT_EQ(log.allLines().size(), 1u);
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().string("username"), "again");
}

TEST_F(UserDefaultsTest, DamagedFilesOfOtherKinds) {
    files::createDirectories(HomeDirectory::preferencesPath());
    // The last one parses without error but holds a text at the top instead of a dictionary, and
    // counts as damaged all the same.
    const std::string damaged[] = {"", "garbage", "<plist><string>top-level text</string></plist>"};
    for (const auto& bytes : damaged) {
        ASSERT_TRUE(files::writeFileAtomically(preferencesFile(), bytes));
        UserDefaults::resetStandard();
        LogCapture log;
        EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().empty());
        EXPECT_EQ(log.systemLines().size(), 1u) << bytes;
    }
}

TEST_F(UserDefaultsTest, AtomicWriteLeavesNoTemporaryFile) {
    auto& defaults = UserDefaults::standard();
    for (int i = 0; i < 5; ++i) defaults.setInteger("n" + std::to_string(i), i);
    EXPECT_TRUE(defaults.synchronize());
    // Lists every file below the home, hidden ones included, so a leftover of any of the six
    // writes would appear.
    EXPECT_EQ(home.files(), std::vector<std::string>{std::string("home/Library/Preferences/") +
                                                     testing::kBundleIdentifier + ".plist"});
}

TEST_F(UserDefaultsTest, WriterKilledMidWriteLeavesNoTemporaryFileOnceReloaded) {
    // A child process writes the defaults over and over and is killed while a
    // temporary file of its write is on disk, as a crash would leave it. The
    // next load cleans up; the file itself is whole either way.
    UserDefaults::standard().setString("kept", "before");
    const std::vector<std::string> onlyTheFile{std::string("home/Library/Preferences/") +
                                               testing::kBundleIdentifier + ".plist"};
    using Clock = std::chrono::steady_clock;
    bool leftOver = false;
    // A kill can land just after a write has finished and leave nothing behind, so it is tried up
    // to 50 times until a temporary file remains.
    for (int round = 0; round < 50 && !leftOver; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The child opens its own instance and loops until it is killed, so it never returns
            // into the test code it shares with the parent.
            UserDefaults own(preferencesFile());
            // A mebibyte makes each write long enough for the parent to catch it halfway.
            Bytes blob(1 << 20, 0);
            // The counter wraps from 255 to 0, and the loop has no end of its own.
            for (std::uint8_t i = 0;; ++i) {
                blob[0] = i;
                own.setData("blob", blob);
            }
        }
        // Bounds the wait, so a child that fails to write cannot hang the test.
        const auto bound = Clock::now() + std::chrono::seconds(10);
        while (home.files() == onlyTheFile && Clock::now() < bound) std::this_thread::yield();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Looked at again once the child is dead: the file seen before the kill may have been
        // renamed into place in the meantime.
        leftOver = home.files() != onlyTheFile;
    }
    ASSERT_TRUE(leftOver) << "no kill landed while a temporary file was on disk";

    // Stale files are removed on loading, and the shared instance was loaded long before, so it
    // has to be dropped first.
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().string("kept"), "before");
    EXPECT_EQ(home.files(), onlyTheFile);
}

TEST_F(UserDefaultsTest, TemporaryFilesOfLiveWritersAndOtherFilesAreKept) {
    // Only this target's temporary files whose writer has ended are stale.
    const std::string folder = home / "home/Library/Preferences";
    ASSERT_TRUE(files::createDirectories(folder));
    const std::string name = std::string(testing::kBundleIdentifier) + ".plist";
    // Gives a process number known to have ended. The child must also be waited for, as an ended
    // child that is not yet reaped still occupies its number.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    // Uses _exit so that the child does not run the parent's exit handlers or flush its buffers a
    // second time.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    struct Case {
        std::string file;
        bool kept;
    };
    // The names vary one part at a time: a writer that has ended, no writer number, a live writer,
    // another target, and a file that is not a temporary at all.
    const Case cases[] = {
        {"." + name + ".tmp-" + std::to_string(ended) + "-a1B2c3", false},
        {"." + name + ".tmp-Xy12Zq", false},  // an earlier form of the name
        {"." + name + ".tmp-" + std::to_string(::getpid()) + "-a1B2c3", true},
        {"." + name + ".tmp-1-a1B2c3", true},  // a process that is still there
        {".other.plist.tmp-" + std::to_string(ended) + "-a1B2c3", true},
        {name + ".bak", true},
    };
    for (const auto& c : cases) ASSERT_TRUE(files::writeFileAtomically(folder + "/" + c.file, "x"));
    // The first use of standard() loads the target and so triggers the removal; the write adds
    // nothing to the folder but the target itself.
    UserDefaults::standard().setString("k", "v");
    for (const auto& c : cases) EXPECT_EQ(files::exists(folder + "/" + c.file), c.kept) << c.file;
}

TEST_F(UserDefaultsTest, StaleTemporariesGoWhenATargetIsLoadedOrFirstWrittenNotOnEveryWrite) {
    // A writer that died left a temporary file beside each target.
    struct Case {
        const char* name;
        std::string target;
        std::function<void()> loadOrFirstWrite;
        std::function<void()> laterWrite;
    };
    const std::string folder = home / "files";
    ASSERT_TRUE(files::createDirectories(folder));
    // Filled by the second case's first step and dereferenced by its later write, so the steps
    // must run in that order.
    std::optional<UserDefaults> defaults;
    const Case cases[] = {
        {"written without being loaded", folder + "/key.pem",
         [&] { ASSERT_TRUE(files::writeFileAtomically(folder + "/key.pem", "a")); },
         [&] { ASSERT_TRUE(files::writeFileAtomically(folder + "/key.pem", "b")); }},
        {"user defaults", folder + "/prefs.plist", [&] { defaults.emplace(folder + "/prefs.plist"); },
         [&] { defaults->setString("k", "v"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the folder and its slash from the target: key.pem gives .key.pem.tmp-Xy12Zq. The
        // name carries no writer number, so it counts as stale whoever is running.
        const std::string stale = folder + "/." + c.target.substr(folder.size() + 1) + ".tmp-Xy12Zq";
        ASSERT_TRUE(files::writeFileAtomically(stale, "x"));
        c.loadOrFirstWrite();
        EXPECT_FALSE(files::exists(stale));
        // The writes that follow do not look at the folder again.
        ASSERT_TRUE(files::writeFileAtomically(stale, "x"));
        // The folder was already searched for this target, and repeating that on each write would
        // cost a directory listing every time. The planted file therefore stays.
        c.laterWrite();
        EXPECT_TRUE(files::exists(stale));
        // The next load does.
        files::removeStaleTemporaries(c.target);
        EXPECT_FALSE(files::exists(stale));
    }
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheOldFileAndIsLogged) {
    UserDefaults defaults(home / "prefs/x.plist");
    defaults.setString("a", "1");
    // A directory in the way of the file: the write cannot replace it.
    UserDefaults blocked(home / "prefs");
    LogCapture log;
    EXPECT_FALSE(blocked.synchronize());
    EXPECT_EQ(log.systemLines().size(), 1u);
    EXPECT_EQ(UserDefaults(home / "prefs/x.plist").string("a"), "1");
    // The failed attempt must leave neither a temporary file nor a changed folder.
    EXPECT_EQ(home.files(), std::vector<std::string>{"prefs/x.plist"});
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    // One table row per stored kind, each read through all four converting getters.
    auto& d = UserDefaults::standard();
    d.setObject("int", 7);
    d.setObject("real", 2.75);
    d.setObject("yes", true);
    d.setObject("numText", " -12abc");
    d.setObject("yesText", "YES");
    d.setObject("zeroText", "000");
    d.setObject("list", PlistValue::Array{});
    struct Row {
        const char* key;
        std::int64_t integer;
        bool boolean;
        double real;
        std::optional<std::string> string;
    };
    // Reals are cut toward zero, so 2.75 gives 2. Text is read as a number up to the first
    // character that does not fit, after leading spaces: " -12abc" gives -12. "YES" is true
    // although its number is 0, and a stored boolean has no text form.
    const Row rows[] = {
        {"int", 7, true, 7, "7"},
        {"real", 2, true, 2.75, "2.75"},
        {"yes", 1, true, 1, std::nullopt},
        {"numText", -12, true, -12, " -12abc"},
        {"yesText", 0, true, 0, "YES"},
        {"zeroText", 0, false, 0, "000"},
        {"list", 0, false, 0, std::nullopt},
        {"absent", 0, false, 0, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(d.integer(r.key), r.integer) << r.key;
        EXPECT_EQ(d.boolean(r.key), r.boolean) << r.key;
        EXPECT_EQ(d.real(r.key), r.real) << r.key;
        EXPECT_EQ(d.string(r.key), r.string) << r.key;
    }
    // The remaining getters do not convert: a value of another kind reads as absent.
    EXPECT_FALSE(d.date("int"));
    EXPECT_FALSE(d.data("int"));
    EXPECT_FALSE(d.array("int"));
    EXPECT_FALSE(d.dictionary("list"));
    // Setting an empty optional removes the key instead of storing an empty text.
    d.setString("numText", std::optional<std::string>{});
    EXPECT_FALSE(d.object("numText"));
}

TEST_F(UserDefaultsTest, HomeDirectoryFoldersAreMadeOnDemand) {
    // Shows that the folders checked below come from the calls that follow and not from the
    // fixture.
    EXPECT_FALSE(files::exists(home / "home"));
    EXPECT_EQ(HomeDirectory::documentsPath(), home / "home/Documents");
    EXPECT_EQ(HomeDirectory::cachesPath(), home / "home/Library/Caches");
    // For a path to a file only the parent folder is checked to exist; the file name is simply
    // joined on.
    EXPECT_EQ(HomeDirectory::pathFor("Library/YLImageCache/x"), home / "home/Library/YLImageCache/x");
    EXPECT_TRUE(files::isDirectory(home / "home/Documents"));
    EXPECT_TRUE(files::isDirectory(home / "home/Library/YLImageCache"));
}

}  // namespace
}  // namespace foundation
