// A temporary application bundle for tests, laid out from resources/, with the
// devserver's port put into the settings (every ":8510" of QXSettings.plist and PaymentApps.plist
// becomes ":<port>"), and a fresh home directory beside it. Making one points
// the main bundle and the home directory at them and drops the standard user
// defaults, so each test starts as a fresh installation; the destructor
// removes both folders.
//
//     testsupport::TestBundle bundle({.port = DevServer::shared().port()});
//     bundle.writeFile("KAVChannel", "2048\n");
//     bundle.removeFile("QXSDK.bundle");
#pragma once

#include <optional>
#include <string>

#include "tests/support/DevServer.h"

namespace testsupport {

class TestBundle {
public:
    struct Options {
        // The port put into the settings in place of 8510.
        int port = 8510;
        // Replaces the Info.plist CFBundleIdentifier when given.
        std::optional<std::string> bundleIdentifier;
        // The folder holding resources/ (the source folder).
        std::string sourceDir = sourceDirectory();
    };

    TestBundle();
    explicit TestBundle(const Options& options);
    ~TestBundle();
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    // The bundle folder and the home folder.
    const std::string& path() const { return bundlePath_; }
    const std::string& homePath() const { return homePath_; }

    // Write (or replace) a file of the bundle, `relative` to its folder.
    void writeFile(const std::string& relative, const std::string& contents) const;
    // Remove a file or folder of the bundle.
    void removeFile(const std::string& relative) const;
    // Set one entry of QXSettings.plist.
    void setSetting(const std::string& key, const std::string& value) const;

    // Make the home directory fresh again (as a new installation) and drop the
    // standard user defaults.
    void resetHome() const;

private:
    std::string root_;
    std::string bundlePath_;
    std::string homePath_;
};

}  // namespace testsupport
