/*
 * Reads a directory's Info.plist once, at construction, and answers the information queries from
 * that copy, while resources are looked up on disk at each call. Resource lookups meet in the
 * three-argument pathForResource, which forms the file name, refuses paths that climb out and
 * checks that the file exists; the property list and text readers build on it. The main bundle is
 * shared by the whole process behind a mutex, and is either set by setMainBundlePath or made on
 * the first call of main().
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace foundation {
namespace {

// A function-local static is built on first use, so the mutex is ready even for a caller that runs
// during static initialisation.
std::mutex& mainMutex() {
    static std::mutex m;
    return m;
}

// Read and written only with mainMutex() held. `bundle` stays null until a main bundle is set or
// first asked for.
struct MainState {
    std::string path;
    std::shared_ptr<Bundle> bundle;
};

MainState& mainState() {
    static MainState s;
    return s;
}

std::string executableFolder() {
    char buf[4096];
    // readlink() adds no terminator, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.find_last_of('/');
    // "/usr/bin/app" gives "/usr/bin"; an executable directly under the root gives "/" where the
    // plain substring would be empty.
    return slash == std::string::npos || slash == 0 ? "/" : exe.substr(0, slash);
}

// A relative path that stays inside its base: no absolute path, no "..".
bool staysInside(const std::string& relative) {
    if (!relative.empty() && relative.front() == '/') return false;
    std::size_t pos = 0;
    // Walks the segments between slashes. "a/../b" fails at its second segment, while a name such
    // as "..a" passes because the whole segment must equal "..". An empty string passes, which
    // pathForResource relies on when there is no subdirectory.
    while (pos <= relative.size()) {
        auto next = relative.find('/', pos);
        if (next == std::string::npos) next = relative.size();
        if (relative.compare(pos, next - pos, "..") == 0 && next - pos == 2) return false;
        pos = next + 1;
    }
    return true;
}

// One leading dot in the type is dropped, so "png" and ".png" both turn "a" into "a.png".
std::string resourceFileName(const std::string& name, const std::string& type) {
    std::string t = type;
    if (!t.empty() && t.front() == '.') t.erase(0, 1);
    return t.empty() ? name : name + "." + t;
}

// "{375, 667}" → 375, 667.
void parseSize(const std::string& text, double& w, double& h) {
    // "{375, 667}" is reduced to "375,667" before parsing. The outputs are assigned together at
    // the end, so unreadable text leaves both as the caller set them.
    std::string s;
    for (char c : text)
        if (c != '{' && c != '}' && c != ' ') s += c;
    auto comma = s.find(',');
    if (comma == std::string::npos) return;
    char* end = nullptr;
    double a = std::strtod(s.c_str(), &end);
    // The first number must end exactly at the comma, which turns down text such as "375pt,667".
    if (end != s.c_str() + comma) return;
    std::string rest = s.substr(comma + 1);
    double b = std::strtod(rest.c_str(), &end);
    if (rest.empty() || *end != '\0') return;
    w = a;
    h = b;
}

}  // namespace

// Trailing slashes are trimmed, but a lone "/" is kept. A missing Info.plist is passed over
// silently and an unreadable one is logged; either way info_ stays empty and resources can still
// be looked up.
Bundle::Bundle(std::string path) : path_(std::move(path)) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    std::string infoPath = files::join(path_, "Info.plist");
    if (!files::exists(infoPath)) return;
    auto result = PropertyList::readFile(infoPath);
    if (result && result.value->isDictionary())
        info_ = std::move(*result.value->asDictionary());
    else
        systemLog("Bundle information list " + infoPath + " is unreadable: " +
                  (result ? std::string("its top level is not a dictionary") : result.error));
}

void Bundle::setMainBundlePath(const std::string& dir) {
    // Built before the lock is taken, so other threads do not wait on the mutex while Info.plist
    // is read. Callers that already hold the previous main bundle keep it through their
    // shared_ptr.
    auto bundle = std::make_shared<Bundle>(dir);
    std::lock_guard<std::mutex> lock(mainMutex());
    mainState().path = dir;
    mainState().bundle = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard<std::mutex> lock(mainMutex());
    auto& s = mainState();
    // Checked and created under one lock, so threads that race on the first call get the same
    // object.
    if (!s.bundle) {
        if (s.path.empty()) s.path = executableFolder();
        s.bundle = std::make_shared<Bundle>(s.path);
    }
    return s.bundle;
}

std::shared_ptr<Bundle> Bundle::withPath(const std::string& path) {
    if (path.empty() || !files::isDirectory(path)) return nullptr;
    // Makes a new object on each call, so Info.plist is read again each time.
    return std::make_shared<Bundle>(path);
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    auto it = info_.find(key);
    if (it == info_.end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

std::optional<std::string> Bundle::bundleIdentifier() const { return infoString("CFBundleIdentifier"); }

std::vector<std::string> Bundle::urlSchemes() const {
    std::vector<std::string> out;
    auto it = info_.find("CFBundleURLTypes");
    if (it == info_.end() || !it->second.asArray()) return out;
    // An entry of the wrong type is skipped and the rest are still collected.
    for (const auto& type : *it->second.asArray()) {
        const PlistValue* schemes = type.find("CFBundleURLSchemes");
        if (!schemes || !schemes->asArray()) continue;
        for (const auto& s : *schemes->asArray())
            if (s.asString()) out.push_back(*s.asString());
    }
    return out;
}

std::vector<Bundle::LaunchImage> Bundle::launchImages() const {
    std::vector<LaunchImage> out;
    auto it = info_.find("UILaunchImages");
    if (it == info_.end() || !it->second.asArray()) return out;
    for (const auto& entry : *it->second.asArray()) {
        if (!entry.isDictionary()) continue;
        LaunchImage image;
        image.name = entry.stringAt("UILaunchImageName").value_or("");
        image.size = entry.stringAt("UILaunchImageSize").value_or("");
        image.orientation = entry.stringAt("UILaunchImageOrientation").value_or("");
        // A missing or unreadable size leaves width and height at 0, and the entry is still
        // listed.
        parseSize(image.size, image.width, image.height);
        out.push_back(std::move(image));
    }
    return out;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    return pathForResource(name, type, "");
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& subdirectory) const {
    if (name.empty()) return std::nullopt;
    std::string file = resourceFileName(name, type);
    // Both parts are checked before they are joined, so a refused name never reaches the file
    // system.
    if (!staysInside(file) || !staysInside(subdirectory)) return std::nullopt;
    std::string full = files::join(files::join(path_, subdirectory), file);
    if (!files::exists(full)) return std::nullopt;
    return full;
}

std::optional<PlistValue> Bundle::propertyListResource(const std::string& name, const std::string& type) const {
    auto path = pathForResource(name, type);
    if (!path) return std::nullopt;
    auto result = PropertyList::readFile(*path);
    // Empty when parsing failed; the reason in `result` is not passed on.
    return result.value;
}

// `error` may be null and is written only on failure, so after a success it still holds whatever
// the caller had in it.
std::optional<std::string> Bundle::textResource(const std::string& name, const std::string& type,
                                                std::string* error) const {
    const std::string file = resourceFileName(name, type);
    auto path = pathForResource(name, type);
    if (!path) {
        if (error) *error = "The file \"" + file + "\" could not be opened because there is no such file.";
        return std::nullopt;
    }
    std::string why;
    auto text = files::readFile(*path, &why);
    if (!text) {
        if (error) *error = "The file \"" + file + "\" could not be read: " + why;
        return std::nullopt;
    }
    if (!TextEncoding::isValidUtf8(*text)) {
        if (error) *error = "The file \"" + file + "\" could not be read as UTF-8 text.";
        return std::nullopt;
    }
    return text;
}

}  // namespace foundation
