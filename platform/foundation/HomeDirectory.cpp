#include "platform/foundation/HomeDirectory.h"

#include <unistd.h>

#include <cstdlib>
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

std::string defaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return files::join(xdg, "qxportal/home");
    return "/tmp/qxportal-home-" + std::to_string(::getuid());
}

std::string ensure(const std::string& dir) {
    files::createDirectories(dir);
    return dir;
}

}  // namespace

void HomeDirectory::setPath(const std::string& dir) {
    std::lock_guard<std::mutex> lock(homeMutex());
    chosenPath() = dir;
}

std::string HomeDirectory::path() {
    std::string p;
    {
        std::lock_guard<std::mutex> lock(homeMutex());
        if (!chosenPath() || chosenPath()->empty()) chosenPath() = defaultPath();
        p = *chosenPath();
    }
    return ensure(p);
}

std::string HomeDirectory::libraryPath() { return ensure(files::join(path(), "Library")); }
std::string HomeDirectory::preferencesPath() { return ensure(files::join(path(), "Library/Preferences")); }
std::string HomeDirectory::cachesPath() { return ensure(files::join(path(), "Library/Caches")); }
std::string HomeDirectory::documentsPath() { return ensure(files::join(path(), "Documents")); }

std::string HomeDirectory::pathFor(const std::string& relative) {
    std::string full = files::join(path(), relative);
    files::createParentDirectories(full);
    return full;
}

}  // namespace foundation
