// The fixture of the request tests: a test bundle whose settings point at the
// shared devserver, reset before every test, and helpers to wait for callbacks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/NetWoring/QXSettings.h"
#include "tests/networing/NetworingFixture.h"
#include "tests/support/DevServer.h"

class DevServerTest : public NetworingTest {
protected:
    testsupport::TestBundle::Options bundleOptions() override {
        auto options = NetworingTest::bundleOptions();
        options.port = testsupport::DevServer::shared().port();
        return options;
    }
    void SetUp() override {
        NetworingTest::SetUp();
        testsupport::DevServer::shared().reset(true);
        ui::Application::shared().resetForTesting();
        KVAlerterView::distroyInstance();
    }
    void TearDown() override {
        ui::Application::shared().resetForTesting();
        KVAlerterView::distroyInstance();
        NetworingTest::TearDown();
    }

    static std::string sdkURL(const std::string& path) { return QXSettings::SDKServerBaseURL() + path; }

    // Runs the main loop until `calls` is non-zero, then checks that it is
    // exactly one and that the transport holds no request any more (so no
    // second callback can follow).
    static void waitForOneCall(const int& calls) {
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return calls > 0; }, 20)) << "no callback";
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(NetWorkManager::sharedInstance()->requestsInFlight(), 0u);
    }

    // The fields of the only request the devserver recorded.
    static nlohmann::json onlyRequestFields(const std::string& path) {
        const nlohmann::json requests = testsupport::DevServer::shared().requests();
        EXPECT_EQ(requests.size(), 1u);
        if (requests.size() != 1) return nullptr;
        EXPECT_EQ(requests[0]["path"], path);
        return requests[0]["fields"];
    }
};
