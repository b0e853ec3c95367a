// Shared set-up of the application tests: a fresh bundle and home, the manual
// clock with global-queue work on the pool's threads (settled at each step),
// the storyboard "Main" and the stand-in apps registered as the application's
// start registers them, and one loopback server playing the advert endpoint
// and the portal.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/AppDelegate.h"
#include "host/GuideViewController.h"
#include "host/StandInApps.h"
#include "host/ViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/PaymentApps.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "tests/host/GlobalQueueSteps.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/ui/UiFixture.h"

namespace hosttest {

using testsupport::TestHttpServer;

// A portal page whose login function records every name it is given.
inline const char* const kPortalPage = R"html(<!DOCTYPE html>
<html><head><title>portal</title></head><body>
<p>user: <span id="username">none</span></p>
<p><a id="login" href="javascript:ROOTVC.webLogin()">login</a></p>
<script>
var names = [];
function login(name) { names.push(name); document.getElementById('username').textContent = name; }
</script>
</body></html>)html";

// The application in one process: what its start registers, its launch, and
// where it stands.
class AppTest : public uitest::UiTest {
protected:
    // `port`: the devserver's port put into the bundle's settings.
    explicit AppTest(int port = 8510, std::optional<std::string> bundleIdentifier = std::nullopt)
        : bundle(bundleOptions(port, std::move(bundleIdentifier))) {}
    static testsupport::TestBundle::Options bundleOptions(int port, std::optional<std::string> bundleIdentifier) {
        testsupport::TestBundle::Options options;
        options.port = port;
        options.bundleIdentifier = std::move(bundleIdentifier);
        return options;
    }

    void SetUp() override {
        uitest::UiTest::SetUp();
        settle();
        startProcess();
    }
    void TearDown() override {
        settle();
        delegate.reset();
        uitest::UiTest::TearDown();
        settle();
    }
    static void advance(double seconds) { advanceSettling(seconds); }

    // What the application's start registers, as a new process would: fresh
    // user defaults (the stored file is read again), no windows, the
    // storyboard "Main", the payment apps and the other stand-in apps. (The SDK's registrations of
    // this bundle stay: its set-up routine makes them once per bundle.)
    void startProcess() {
        ui::Application::shared().resetForTesting();
        foundation::UserDefaults::resetStandard();
        registerMainStoryboard();
        services::registerPaymentApps();
        installStandInApps([this](const std::string& line) { said.push_back(line); });
    }
    void launch() {
        delegate = std::make_shared<AppDelegate>();
        ASSERT_TRUE(ui::Application::shared().launch(delegate));
    }

    static bool runUntil(const std::function<bool()>& done) { return foundation::RunLoop::main().runUntil(done, 5); }
    // Until the host's requests have answered (the activity indicator is off).
    static bool requestsAnswered() {
        return runUntil([] { return !ui::Application::shared().isNetworkActivityIndicatorVisible(); });
    }

    std::shared_ptr<ui::ViewController> root() const {
        auto window = ui::Application::shared().keyWindow();
        return window ? window->rootViewController() : nullptr;
    }
    std::shared_ptr<GuideViewController> launcher() const {
        return std::dynamic_pointer_cast<GuideViewController>(root());
    }
    std::shared_ptr<ViewController> portal() const { return std::dynamic_pointer_cast<ViewController>(root()); }
    // Until the portal is the root and its page has loaded.
    bool portalLoaded() const {
        return runUntil([this] {
            auto p = portal();
            return p && p->webView() && !p->webView()->isLoading() && p->webView()->url();
        });
    }

    testsupport::TestBundle bundle;
    std::shared_ptr<AppDelegate> delegate;
    std::vector<std::string> said;
};

// The application against one loopback server playing the advert endpoint
// (its answer chosen by the test) and the portal.
class HostTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        bundle.setSetting("advertBaseURL", "http://advert.localhost:" + std::to_string(server.port()) + "/");
        bundle.setSetting("portalBaseURL", portalBase());
        server.handle("/index.php", [this](const TestHttpServer::Request& request) {
            std::lock_guard<std::mutex> lock(mutex);
            if (request.target.find("api_advert") != std::string::npos) return advertAnswer;
            return TestHttpServer::Response{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                            .body = portalPage};
        });
        server.handle("/ad.png", TestHttpServer::Response{.headers = {{"Content-Type", "image/png"}},
                                                          .body = foundation::toString(testsupport::makePng(
                                                              320, 568, 200, 0, 0))});
    }

    std::string portalBase() const { return "http://portal.localhost:" + std::to_string(server.port()) + "/"; }
    void setAdvertAnswer(TestHttpServer::Response response) {
        std::lock_guard<std::mutex> lock(mutex);
        advertAnswer = std::move(response);
    }
    static TestHttpServer::Response json(const std::string& body, int status = 200) {
        return TestHttpServer::Response{
            .status = status, .headers = {{"Content-Type", "application/json"}}, .body = body};
    }
    std::string imageURL() const { return server.url("/ad.png"); }

    // Requests of the server whose target holds `part`.
    std::vector<TestHttpServer::Request> requestsFor(const std::string& part) const {
        std::vector<TestHttpServer::Request> out;
        for (const auto& r : server.requests())
            if (r.target.find(part) != std::string::npos) out.push_back(r);
        return out;
    }
    std::size_t portalLoads() const { return requestsFor("index/index").size(); }
    std::size_t advertRequests() const { return requestsFor("api_advert").size(); }

    std::mutex mutex;
    TestHttpServer::Response advertAnswer = json(R"({"status":404})");
    std::string portalPage = kPortalPage;
    // Declared after what its handlers read, so that it stops serving before
    // they are gone: a request still in flight when a test ends is answered
    // on the server's thread.
    TestHttpServer server;
};

}  // namespace hosttest
