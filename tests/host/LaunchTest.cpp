/*
 * Takes the application from launch to the portal on a manual clock, against the fixture's
 * loopback server. A test puts the stored flag and the advert answer in place, launches, moves the
 * clock and looks at which controller is the window's root. The flag decides the path: unset leads
 * to the guide, set leads to the advert, and both end at the portal. Stored state and
 * startProcess() have to come before launch(), because the launch acts on what it finds. The home
 * folder test stands apart: it runs the built program as a child process and judges its output and
 * exit code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "HostFixture.h"
#include "host/config.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"

namespace {

using hosttest::HostTest;
using foundation::UserDefaults;
using testsupport::TestHttpServer;

// True means that the guide has been completed, so the next launch goes to the advert. It reads
// false on a fresh home.
bool firstInstallStored() { return UserDefaults::standard().boolean("firstInstall"); }

// ---- first run: the guide -------------------------------------------------------

using GuideTest = HostTest;

TEST_F(GuideTest, FreshInstallationShowsTheGuideAndSendsNoAdvertRequest) {
    launch();
    auto controller = launcher();
    ASSERT_TRUE(controller);
    auto guide = controller->guideView();
    ASSERT_TRUE(guide);
    EXPECT_FALSE(controller->advertView());
    const ui::Rect screen = ui::Screen::main().bounds();
    EXPECT_EQ(guide->frame(), ui::Rect(0, 0, screen.width(), screen.height()));
    // Three pages, but four screen widths of content: the fourth is the empty page that ends the
    // guide when scrolled to. On a screen 320 wide the pages start at 0, 320 and 640, and the
    // empty one at 960.
    EXPECT_EQ(guide->bigScrollView()->contentSize(), (ui::Size{4 * screen.width(), screen.height()}));
    EXPECT_EQ(guide->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(guide->pageControl()->superview(), guide) << "the indicator stays in place while the pages move";

    // Ten seconds is well past the 3.6 after which an advert gives way to the portal, so a guide
    // that ended by itself would show here.
    advance(10);
    requestsAnswered();
    EXPECT_EQ(advertRequests(), 0u);
    EXPECT_TRUE(launcher()) << "the guide waits for the player";
    EXPECT_FALSE(firstInstallStored());

    // Quitting while the guide shows leaves the flag unset: the next start
    // shows the guide again.
    startProcess();
    launch();
    ASSERT_TRUE(launcher());
    EXPECT_TRUE(launcher()->guideView());
    EXPECT_EQ(advertRequests(), 0u);
}

// The arrow on the last page, a scroll onto the empty page after it, and both
// (the scroll during the arrow's slide): each ends the guide once, sets the
// flag and makes the portal once.
TEST_F(GuideTest, EveryEndingSetsTheFlagAndMakesThePortalOnce) {
    enum class Ending { Arrow, Scroll, ArrowThenScroll };
    for (Ending ending : {Ending::Arrow, Ending::Scroll, Ending::ArrowThenScroll}) {
        SCOPED_TRACE(static_cast<int>(ending));
        // The round before has set the flag, so the home is reset first and startProcess() then
        // reads the defaults again. Without this the second round would launch into the advert and
        // have no guide.
        bundle.resetHome();
        server.clearRequests();
        startProcess();
        launch();
        // This pointer keeps the guide alive after its controller is gone, so that its superview
        // can still be asked for at the end.
        auto guide = launcher()->guideView();
        ASSERT_TRUE(guide);
        auto scroll = guide->bigScrollView();
        const double W = ui::Screen::main().bounds().width();

        // To the last page, where the arrow is.
        ui::Input::scroll(scroll, {2 * W, 0});
        EXPECT_EQ(guide->pageControl()->currentPage(), 2);
        EXPECT_TRUE(launcher()) << "the last page does not end the guide";

        if (ending != Ending::Scroll) {
            // The arrow's centre, on the last page: (n·W − w + 10 + w/2, H/2 + 10).
            const ui::Size size = ui::Image::named("arrow")->size();
            // A tap takes screen coordinates, so the two pages already scrolled past are
            // subtracted. With W = 320 and w = 40 the centre lies at 3·320 − 40 + 10 + 20 = 950 in
            // the content, and at 950 − 640 = 310 on the screen.
            const ui::Point arrow{W - size.width / 2 + 10, ui::Screen::main().bounds().height() / 2 + 10};
            ASSERT_TRUE(ui::Input::tap(arrow));
            auto slides = ui::Animation::recordsFor(guide.get(), "transform");
            ASSERT_EQ(slides.size(), 1u);
            EXPECT_EQ(slides[0].duration, hDisplayView::kSlideDuration);
            EXPECT_EQ(slides[0].curve, ui::AnimationCurve::EaseIn);
            EXPECT_EQ(std::get<ui::AffineTransform>(slides[0].to), ui::AffineTransform::translation(-W, 0));
            EXPECT_TRUE(launcher()) << "the portal follows the slide";
        }
        if (ending != Ending::Arrow) {
            // The offset is relative: from 2·W this goes on to 3·W, the empty page. After an arrow
            // tap the clock has not moved yet, so the scroll falls into the running slide.
            ui::Input::scroll(scroll, {W, 0});
            EXPECT_EQ(guide->pageControl()->currentPage(), 2) << "the empty page shows as the last";
            EXPECT_EQ(scroll->contentOffset().x, 2 * W) << "the content moves back to the last page";
        }
        if (ending == Ending::Scroll) {
            EXPECT_TRUE(guide->isHidden()) << "hidden, without a slide";
        }
        // Long enough for the slide to finish and the portal to replace the launch controller.
        advance(1);
        EXPECT_TRUE(firstInstallStored());
        EXPECT_TRUE(portal());
        EXPECT_TRUE(portalLoaded());
        // Time for a second ending to make itself known: if arrow and scroll each made a portal,
        // the load count below would be 2.
        advance(5);
        requestsAnswered();
        EXPECT_EQ(portalLoads(), 1u);
        EXPECT_EQ(guide->superview(), nullptr) << "released with the launch controller";
    }
}

// ---- later runs: the advert -----------------------------------------------------------

class AdvertLaunchTest : public HostTest {
public:
    // The base class has already started a process with the flag unset. Setting it and starting
    // again gives the launch the state that an earlier completed run leaves behind.
    void SetUp() override {
        HostTest::SetUp();
        config::shareInstance()->setFirstINstall(true);
        startProcess();
    }
    // The size identifies the picture served at /ad.png, which is 320 by 568. Also false once the
    // portal has replaced the launch controller.
    bool advertShowsItsImage() const {
        auto controller = launcher();
        auto advert = controller ? controller->advertView() : nullptr;
        return advert && advert->image() && advert->image()->size() == ui::Size{320, 568};
    }
    // The status is pasted in unquoted, so the caller chooses its JSON type: 200 gives a number,
    // "200" with its quotes gives a string.
    std::string answerWithImage(const std::string& status) const {
        return R"({"status":)" + status + R"(,"data":{"image_url":")" + imageURL() +
               R"(","url":"http://landing.localhost/page.html"}})";
    }
};

TEST_F(AdvertLaunchTest, LaterRunShowsTheAdvertAndSendsItsRequest) {
    setAdvertAnswer(json(answerWithImage("200")));
    launch();
    auto controller = launcher();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->guideView());
    auto advert = controller->advertView();
    ASSERT_TRUE(advert);
    EXPECT_EQ(advert->duration(), 3u);
    EXPECT_EQ(advert->waitTime(), 3u);
    EXPECT_EQ(advert->skipType(), static_cast<unsigned long>(YLADSkipTypeTimeText));
    EXPECT_EQ(advert->options(), 1u);

    // The request reaches the server on another thread, so the loop runs until it is counted. The
    // assertion also guards front() below against an empty list.
    ASSERT_TRUE(runUntil([&] { return advertRequests() == 1; }));
    auto request = requestsFor("api_advert").front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/index.php?s=/Index/api_advert");
    EXPECT_EQ(request.body, "appid=qxdev041");
    EXPECT_EQ(request.header("Host"), "advert.localhost:" + std::to_string(server.port()));
}

// What each advert answer leads to: whether the advert image shows, whether
// the alert comes, and when the portal comes up (seconds after the answer).
TEST_F(AdvertLaunchTest, AdvertAnswers) {
    struct Case {
        const char* name;
        std::function<TestHttpServer::Response(const AdvertLaunchTest&)> answer;
        bool image;
        bool alert;
        double portalAfter;  // the portal is not there a little before
    };
    // A status of 200 counts as a number or as a string. Answers without a usable status, and a
    // failed request, still keep the full 3.6 seconds; only a 200 that lacks an image address
    // brings the portal at 0.6.
    const Case cases[] = {
        {"status 200", [](const AdvertLaunchTest& t) { return json(t.answerWithImage("200")); }, true, false, 3.6},
        {"status \"200\"", [](const AdvertLaunchTest& t) { return json(t.answerWithImage("\"200\"")); }, true, false,
         3.6},
        {"status 404", [](const AdvertLaunchTest&) { return json(R"({"status":404})"); }, false, false, 3.6},
        {"status 200 without image address",
         [](const AdvertLaunchTest&) { return json(R"({"status":200,"data":{"url":"http://x.localhost/"}})"); },
         false, false, 0.6},
        {"answer that is no JSON object", [](const AdvertLaunchTest&) { return json("[200]"); }, false, false, 3.6},
        {"failed request", [](const AdvertLaunchTest&) { return json("{}", 500); }, false, true, 3.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        startProcess();
        // Has to precede launch(), which sends the advert request.
        setAdvertAnswer(c.answer(*this));
        launch();
        ASSERT_TRUE(requestsAnswered());
        // The picture is a separate download from the answer that names it, so it gets a wait of
        // its own.
        if (c.image) {
            ASSERT_TRUE(runUntil([&] { return advertShowsItsImage(); }));
        }
        EXPECT_EQ(advertShowsItsImage(), c.image);
        auto alert = ui::Application::shared().topAlert();
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), "提示");
            EXPECT_EQ(alert->message(), "请检查网络设置");
            EXPECT_EQ(alert->numberOfButtons(), 1);
        }
        // The two steps bracket the expected moment by 0.2 seconds on each side: for 3.6 the
        // launch controller must still be there at 3.4 and the portal must be up at 3.8.
        advance(c.portalAfter - 0.2);
        EXPECT_TRUE(launcher()) << "too early";
        advance(0.4);
        EXPECT_TRUE(portal());
        EXPECT_TRUE(portalLoaded());
        if (c.alert) {
            EXPECT_TRUE(ui::Application::shared().topAlert()) << "the portal comes up behind the alert";
            EXPECT_TRUE(ui::Input::pressAlertButton("确定"));
            advance(1);
            EXPECT_FALSE(ui::Application::shared().topAlert());
        }
        advance(5);
        requestsAnswered();
        EXPECT_EQ(portalLoads(), 1u);
    }
}

// A tap on the shown advert opens its click address in the browser, and the
// countdown goes on; an address of another scheme from the answer is not
// handed to the system.
TEST_F(AdvertLaunchTest, TapOpensTheClickAddressOfTheWebOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"http://landing.localhost/page.html", true},
        {"https://landing.localhost/page.html", true},
        {"QXAliPayScheme42://pay?x=1", false},
    };
    for (const auto& [click, opened] : cases) {
        SCOPED_TRACE(click);
        startProcess();
        said.clear();
        setAdvertAnswer(
            json(R"({"status":200,"data":{"image_url":")" + imageURL() + R"(","url":")" + click + R"("}})"));
        launch();
        ASSERT_TRUE(requestsAnswered());
        ASSERT_TRUE(runUntil([&] { return advertShowsItsImage(); }));
        advance(1);
        ui::Input::tap(launcher()->advertView());
        const std::vector<std::string> expected =
            opened ? std::vector<std::string>{click} : std::vector<std::string>{};
        EXPECT_EQ(ui::Application::shared().openedURLs(), expected);
        if (opened) {
            EXPECT_EQ(said, std::vector<std::string>{"browser: opened " + click});
        }
        EXPECT_TRUE(launcher()) << "the advert keeps running";
        // One second before the tap and three after make 4, past the 3.6 of an undisturbed advert.
        // A countdown begun anew by the tap would still be running.
        advance(3);
        EXPECT_TRUE(portal());
        // Lets the page finish loading before the next round resets the application.
        portalLoaded();
    }
}

// ---- the web user agent -----------------------------------------------------------------

TEST_F(GuideTest, WebViewsSendTheSystemAgentFollowedByQxlumIos) {
    // The fixture starts with the flag unset; setting it makes the launch take the advert path,
    // which reaches the portal without any input.
    config::shareInstance()->setFirstINstall(true);
    startProcess();
    launch();
    const std::string expected = web::WebView::systemUserAgent() + " qxlum ios";
    EXPECT_EQ(UserDefaults::standard().string("UserAgent"), expected);
    EXPECT_EQ(UserDefaults::standard().string("User-Agent"), expected);
    // A view made after the launch takes the agent from the registered defaults, before it has
    // loaded a page.
    auto view = web::WebView::create(ui::Rect(0, 0, 10, 10));
    EXPECT_EQ(view->stringByEvaluatingScript("navigator.userAgent"), expected);

    // The fixture's default advert answer has status 404, which leads to the portal after 3.6
    // seconds.
    advance(4);
    ASSERT_TRUE(portalLoaded());
    auto loads = requestsFor("index/index");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].header("User-Agent"), expected);

    // Registered, not stored: a new start without registration has none.
    startProcess();
    EXPECT_EQ(UserDefaults::standard().string("UserAgent"), std::nullopt);
}

// ---- the home folder --------------------------------------------------------------

// Started on a home folder that others can write to, the application refuses
// to run: a message that names the folder, a non-zero exit, and nothing read
// from or written to the folder.
TEST(LaunchHomeTest, HomeFolderWritableByOthersIsRefused) {
    testsupport::TestBundle bundle;
    ASSERT_EQ(::chmod(bundle.homePath().c_str(), 0777), 0);
    // Standard error is merged into the output because popen's pipe carries standard output alone,
    // and input from /dev/null keeps the child from waiting on a terminal.
    const std::string command = QX_BINARY_DIR "/host/qxportal --bundle " + bundle.path() + " --home " +
                                bundle.homePath() + " </dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    // Reads to the end of the output before pclose, which waits for the child: a child blocked on
    // a full pipe would not exit.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // The exit code has meaning only after a normal exit, so a child ended by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("\"" + bundle.homePath() + "\" can be written by other users"), std::string::npos)
        << output;
    EXPECT_TRUE(std::filesystem::is_empty(bundle.homePath()));
}

}  // namespace
