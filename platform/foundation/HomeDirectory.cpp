/*
 * Resolves the application's home folder and hands out folders below it, creating them as they are
 * asked for. The choice made by setPath, or the default stored by path() when there is none, sits
 * in one optional string guarded by homeMutex. The folder getters and pathFor start from path(),
 * while unsafeReason works out the same folder without storing it. The mutex is not recursive, so
 * code holding it must not call path() or setPath().
 */
#include "platform/foundation/HomeDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/foundation/Files.h"

namespace foundation {
namespace {

std::mutex& homeMutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& chosenPath() {
    static std::optional<std::string> p;
    return p;
}

// Returns the path even if creation fails; callers see the failure when they use the folder.
std::string ensure(const std::string& dir) {
    files::createDirectories(dir);
    return dir;
}

}  // namespace

std::string HomeDirectory::defaultPath() {
    constexpr const char* kAppFolder = "qxportal/home";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is passed over; /data gives /data/qxportal/home.
    if (xdg && *xdg == '/') return files::join(xdg, kAppFolder);
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || *home != '/') return {};
    return files::join(files::join(home, ".local/share"), kAppFolder);
}

std::optional<std::string> HomeDirectory::unsafeReason() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(homeMutex());
        dir = chosenPath() && !chosenPath()->empty() ? *chosenPath() : defaultPath();
    }
    if (dir.empty()) return "no home folder: neither XDG_DATA_HOME nor HOME names one; choose one with --home";
    const std::string quoted = "the home folder \"" + dir + "\"";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) return "cannot read " + quoted + ": " + std::strerror(errno);
        if (!files::createDirectories(dir)) return "cannot create " + quoted + ": " + std::strerror(errno);
        // The failed call above filled in nothing, so the checks below need this second look at
        // the new folder.
        if (::stat(dir.c_str(), &st) != 0) return "cannot read " + quoted + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return quoted + " is not a folder";
    if (st.st_uid != ::geteuid())
        return quoted + " belongs to another user (uid " + std::to_string(st.st_uid) +
               "); choose a folder of your own with --home";
    // Only write bits count: 0775 leaves 0020 and is refused, 0755 leaves 0 and passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return quoted + " can be written by other users (mode " + mode +
               "); make it private (chmod go-w) or choose another with --home";
    }
    return std::nullopt;
}

void HomeDirectory::setPath(const std::string& dir) {
    std::lock_guard<std::mutex> lock(homeMutex());
    chosenPath() = dir;
}

std::string HomeDirectory::path() {
    std::string p;
    {
        std::lock_guard<std::mutex> lock(homeMutex());
        // Storing the default keeps later calls on one folder even if the environment changes; an
        // empty choice counts as none.
        if (!chosenPath() || chosenPath()->empty()) chosenPath() = HomeDirectory::defaultPath();
        p = *chosenPath();
    }
    return ensure(p);
}

std::string HomeDirectory::libraryPath() { return ensure(files::join(path(), "Library")); }
std::string HomeDirectory::preferencesPath() { return ensure(files::join(path(), "Library/Preferences")); }
std::string HomeDirectory::cachesPath() { return ensure(files::join(path(), "Library/Caches")); }
std::string HomeDirectory::documentsPath() { return ensure(files::join(path(), "Documents")); }

// join drops leading slashes, so "/a/b" is also placed below the home folder.
std::string HomeDirectory::pathFor(const std::string& relative) {
    std::string full = files::join(path(), relative);
    files::createParentDirectories(full);
    return full;
}

}  // namespace foundation
