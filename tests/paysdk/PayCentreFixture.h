// The fixture of the payment-centre tests: the devserver with a logged-in
// player, the SDK set up (its storyboards and nibs registered), a
// key window with a root screen to present over, and the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Input.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDKSetUp.h"
#include "tests/networing/DevServerFixture.h"

class PayCentreTest : public DevServerTest {
protected:
    static constexpr const char* kPlayer = "player01";

    void SetUp() override {
        DevServerTest::SetUp();
        foundation::RunLoop::main().useManualClock();
        foundation::Device::current().reset();
        ui::Animation::clearRecords();
        QXSDKSetUp();
        window_ = ui::Window::create(ui::Screen::main().bounds());
        root_ = ui::ViewController::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        testsupport::DevServer::shared().setState(
            {{"accounts", {{{"name", kPlayer}, {"password", "pw123456"}, {"balance", 500}}}}});
        ShareVale::sharedInstance()->setUserName(std::string(kPlayer));
    }
    void TearDown() override {
        // Let pending transitions and toasts end while their screens exist.
        foundation::RunLoop::main().advance(10);
        root_.reset();
        window_.reset();
        DevServerTest::TearDown();
    }

    static void advance(double seconds) { foundation::RunLoop::main().advance(seconds); }
    static void waitFor(const std::function<bool()>& condition) {
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(condition, 20)) << "no answer";
    }
    // The fields of the requests the devserver saw on `path`, oldest first.
    static std::vector<nlohmann::json> requestsTo(const std::string& path) {
        std::vector<nlohmann::json> found;
        for (const auto& r : testsupport::DevServer::shared().requests())
            if (r["path"] == path) found.push_back(r["fields"]);
        return found;
    }
    // Runs the loop until the devserver holds `count` answers.
    static void waitUntilHeld(std::size_t count) {
        waitFor([&] { return testsupport::DevServer::shared().held().size() >= count; });
    }
    // The titles of the notices on screen, bottom to top.
    static std::vector<std::optional<std::string>> notices() {
        std::vector<std::optional<std::string>> titles;
        for (const auto& alert : ui::Application::shared().alerts()) titles.push_back(alert->title());
        return titles;
    }

    // Opens the centre through its entry with an order of `money` yuan and
    // lets the presentation end; the centre on screen.
    std::shared_ptr<PayViewController> openCentre(const std::string& money = "6") {
        PayViewController::loadToPayVCWithroleid(
            std::string("role7"), std::string("s1"), money, std::string("cp-ext"), std::string("元宝"),
            std::string("60元宝"),
            [this](const Text& message, const Text& m) { successes.push_back({message, m}); },
            [this](const Text& message, const Text& code, const Text& m) { failures.push_back({message, code, m}); });
        advance(ui::TransitionDuration);
        return centre();
    }
    // The centre shown over the root screen (the root of the presented
    // navigation controller), or null.
    std::shared_ptr<PayViewController> centre() const {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root_->presentedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<PayViewController>(nav->viewControllers().front());
    }
    // Opens the centre's menu and chooses row `row`; the screen pushed.
    template <typename Screen>
    std::shared_ptr<Screen> openFromMenu(const std::shared_ptr<PayViewController>& pay, int row) {
        ui::Input::tap(pay->navigationItem().rightBarButtonItem()->customView());
        advance(0.3);
        auto table = pay->tableView();
        EXPECT_TRUE(table);
        if (!table) return nullptr;
        table->layoutIfNeeded();
        ui::Input::tap(table->cellForRowAtIndexPath({0, row}));
        advance(ui::TransitionDuration);
        return std::dynamic_pointer_cast<Screen>(pay->navigationController()->topViewController());
    }

    using Text = std::optional<std::string>;
    struct Success {
        Text message, money;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        Text message, code, money;
        bool operator==(const Failure&) const = default;
    };
    std::vector<Success> successes;
    std::vector<Failure> failures;

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> root_;
};
