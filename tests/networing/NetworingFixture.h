// The fixture of the networing tests: a fresh application bundle and home
// (a new installation), a fresh session store, and the main loop on the real
// clock. The bundle identifier carries the process id, so that test programs
// running side by side never share a keychain item.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "tests/support/TestBundle.h"

// Set by scripts/with-secret-service.sh: a private Secret Service answers.
inline bool privateSecretService() { return std::getenv("QX_PRIVATE_SECRET_SERVICE") != nullptr; }

class NetworingTest : public ::testing::Test {
protected:
    // Override to put a devserver port or another bundle identifier in place.
    virtual testsupport::TestBundle::Options bundleOptions() {
        return {.bundleIdentifier = "com.qxlum.portal" + std::to_string(::getpid())};
    }

    void SetUp() override {
        foundation::RunLoop::main().useRealClock();
        bundle_ = std::make_unique<testsupport::TestBundle>(bundleOptions());
        ShareVale::distroyInstance();
        if (privateSecretService()) ShareVale::sharedInstance()->setPassWord(std::nullopt);
        ShareVale::distroyInstance();
    }

    void TearDown() override {
        foundation::RunLoop::main().useRealClock();
        ShareVale::distroyInstance();
        bundle_.reset();
    }

    // A new process: the store and the user defaults are read anew.
    void restart() {
        ShareVale::distroyInstance();
        foundation::UserDefaults::resetStandard();
    }

    std::unique_ptr<testsupport::TestBundle> bundle_;
};
