// The fixture of the facade and login-panel tests: a fresh installation whose
// settings point at the shared devserver, the SDK set up, the main loop on the
// manual clock, and a host window (key, normal level, with a root controller)
// for the panel to hand the screen back to. Callers' outcomes are recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sdk/QXSDK.h"
#include "sdk/QXSDKSetUp.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "tests/networing/DevServerFixture.h"

using Text = std::optional<std::string>;

// What the callers of one login opening heard.
struct LoginOutcomes {
    struct Success {
        Text loginTime, userName, sign;
    };
    struct Failure {
        long code;
        Text message;
    };
    std::vector<Success> successes;
    std::vector<Failure> failures;

    static std::shared_ptr<LoginOutcomes> make() { return std::make_shared<LoginOutcomes>(); }
};

class FacadeTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        foundation::RunLoop::main().useManualClock();
        foundation::Device::current().reset();
        QXSDKSetUp();
        host_ = ui::Window::create(ui::Screen::main().bounds());
        hostRoot_ = ui::ViewController::create();
        host_->setRootViewController(hostRoot_);
        host_->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto panel = KVAlterLoginVC::openPanel()) panel->dismiss();
        foundation::RunLoop::main().advance(10);
        hostRoot_.reset();
        host_.reset();
        DevServerTest::TearDown();
    }

    // Opens the panel through the facade; the outcomes land in the result.
    static std::shared_ptr<LoginOutcomes> openLogin() {
        auto outcomes = LoginOutcomes::make();
        QXSDK::loadLoginViewResultSuccess(
            [outcomes](const Text& t, const Text& n, const Text& s) { outcomes->successes.push_back({t, n, s}); },
            [outcomes](long code, const Text& m) { outcomes->failures.push_back({code, m}); });
        return outcomes;
    }

    static void addAccount(const std::string& name, const std::string& password) {
        testsupport::DevServer::shared().setState({{"accounts", {{{"name", name}, {"password", password}}}}});
    }

    static void waitFor(const std::function<bool()>& condition, const char* what) {
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(condition, 20)) << "waited in vain for " << what;
    }

    // The open panel once its version check is over and its login view shows.
    static std::shared_ptr<KVAlterLoginVC> panelWithLoginView() {
        std::shared_ptr<KVAlterLoginVC> panel;
        waitFor(
            [&] {
                panel = KVAlterLoginVC::openPanel();
                return panel && panel->loginView() && !panel->loginView()->isHidden();
            },
            "the login view");
        return panel;
    }

    // Waits until the SDK server has answered every request.
    static void waitForAnswers() {
        waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; }, "the answers");
    }

    // The fields of the requests the devserver saw on `path`.
    static std::vector<nlohmann::json> requestsTo(const std::string& path) {
        std::vector<nlohmann::json> found;
        for (const auto& r : testsupport::DevServer::shared().requests())
            if (r["path"] == path) found.push_back(r["fields"]);
        return found;
    }

    // The titles of the alerts on screen, bottom to top.
    static std::vector<Text> alertTitles() {
        std::vector<Text> titles;
        for (const auto& alert : ui::Application::shared().alerts()) titles.push_back(alert->title());
        return titles;
    }

    std::shared_ptr<ui::Window> host_;
    std::shared_ptr<ui::ViewController> hostRoot_;
};
