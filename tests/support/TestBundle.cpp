/*
 * Copies the resources into a new temporary folder, edits the copy, and then points the
 * process-wide bundle and home paths at it. The constructor finishes the files before it switches
 * those paths and calls resetHome(), which can be called again between steps of a test. Later
 * edits go straight to the copied files, so the source folder stays as it was. Since the paths
 * belong to the process, the bundle made last is the one in force.
 */
#include "tests/support/TestBundle.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("TestBundle: cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWhole(const fs::path& path, const std::string& contents) {
    // Missing parent folders are made first, so a test can write a nested file in a folder the
    // bundle lacks.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("TestBundle: cannot write " + path.string());
}

}  // namespace

TestBundle::TestBundle() : TestBundle(Options{}) {}

TestBundle::TestBundle(const Options& options) {
    std::string pattern = (fs::temp_directory_path() / "qx-bundle-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the path of the folder it made.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("TestBundle: cannot make a temporary folder");
    root_ = pattern;
    bundlePath_ = root_ + "/qxportal.app";
    homePath_ = root_ + "/home";

    const fs::path resources = fs::path(options.sourceDir) / "resources";
    if (!fs::is_directory(resources))
        throw std::runtime_error("TestBundle: no resources folder at " + resources.string());
    // bundlePath_ does not exist yet, so the copy creates it and the contents of resources/ land
    // directly inside.
    fs::copy(resources, bundlePath_, fs::copy_options::recursive);

    // The deployment's settings and the payment apps' settings name the
    // development port.
    for (const char* name : {"QXSettings.plist", "PaymentApps.plist"}) {
        const fs::path settings = fs::path(bundlePath_) / name;
        if (!fs::exists(settings)) continue;
        std::string text = readWhole(settings);
        const std::string from = ":8510";
        const std::string to = ":" + std::to_string(options.port);
        // The search resumes after the inserted text. With the default port 8510 the replacement
        // equals the text searched for, and without the step forward the loop would find it for
        // ever.
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        writeWhole(settings, text);
    }

    if (options.bundleIdentifier) {
        const std::string infoPath = bundlePath_ + "/Info.plist";
        auto info = foundation::PropertyList::readFile(infoPath);
        if (!info) throw std::runtime_error("TestBundle: unreadable Info.plist: " + info.error);
        (*info.value)["CFBundleIdentifier"] = *options.bundleIdentifier;
        if (!foundation::PropertyList::writeFile(infoPath, *info.value))
            throw std::runtime_error("TestBundle: cannot write Info.plist");
    }

    // Switched only now, so that a failure above throws before any process-wide path has changed.
    foundation::Bundle::setMainBundlePath(bundlePath_);
    resetHome();
}

TestBundle::~TestBundle() {
    // The error_code overload reports failures here instead of throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// A home folder that does not exist yet, as on the constructor's call, is no error for remove_all.
void TestBundle::resetHome() const {
    std::error_code ignored;
    fs::remove_all(homePath_, ignored);
    fs::create_directories(homePath_);
    foundation::HomeDirectory::setPath(homePath_);
    foundation::UserDefaults::resetStandard();
}

void TestBundle::writeFile(const std::string& relative, const std::string& contents) const {
    writeWhole(fs::path(bundlePath_) / relative, contents);
}

void TestBundle::removeFile(const std::string& relative) const {
    fs::remove_all(fs::path(bundlePath_) / relative);
}

// Reads the file afresh and writes it back whole, so entries changed by earlier calls are kept.
void TestBundle::setSetting(const std::string& key, const std::string& value) const {
    const std::string path = bundlePath_ + "/QXSettings.plist";
    auto settings = foundation::PropertyList::readFile(path);
    if (!settings) throw std::runtime_error("TestBundle: unreadable QXSettings.plist: " + settings.error);
    (*settings.value)[key] = value;
    if (!foundation::PropertyList::writeFile(path, *settings.value))
        throw std::runtime_error("TestBundle: cannot write QXSettings.plist");
}

}  // namespace testsupport
