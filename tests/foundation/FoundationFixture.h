// A test home directory and a test main bundle, fresh for each test, with the
// standard user defaults dropped before and after.
#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/foundation/TempDir.h"

namespace foundation::testing {

inline constexpr const char* kBundleIdentifier = "org.qxportal.tests";

class FoundationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        HomeDirectory::setPath(home / "home");
        files::createDirectories(bundle / "App.app");
        PlistValue info = PlistValue::dictionary();
        info["CFBundleIdentifier"] = kBundleIdentifier;
        ASSERT_TRUE(PropertyList::writeFile(bundlePath() + "/Info.plist", info));
        Bundle::setMainBundlePath(bundlePath());
        UserDefaults::resetStandard();
    }
    void TearDown() override { UserDefaults::resetStandard(); }

    std::string bundlePath() const { return bundle / "App.app"; }
    std::string preferencesFile() const {
        return home / (std::string("home/Library/Preferences/") + kBundleIdentifier + ".plist");
    }

    TempDir home;
    TempDir bundle;
};

}  // namespace foundation::testing
