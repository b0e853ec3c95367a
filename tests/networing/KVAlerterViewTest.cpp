// The shared notice: one second on screen from its own showing, no buttons,
// and a stored completion that runs after every later dismissal.
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "sdk/NetWoring/KVAlerterView.h"

using foundation::RunLoop;

namespace {

// Puts the main loop on a manual clock, so that a notice's second passes by advance() and not by
// waiting. The application, the loop and the notice instance are shared by the whole process, so
// both SetUp and TearDown clear them.
class KVAlerterViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::shared().resetForTesting();
        RunLoop::main().useManualClock();
        KVAlerterView::distroyInstance();
    }
    void TearDown() override {
        // Lets dismissals that are still due run out on the manual clock before the instance, the
        // alerts and the clock are replaced, so that none is left for a later test.
        RunLoop::main().advance(5);
        KVAlerterView::distroyInstance();
        ui::Application::shared().resetForTesting();
        RunLoop::main().useRealClock();
    }

    // The titles stay optional, because a notice shown without text has no title, which differs
    // from an empty one.
    static std::vector<std::optional<std::string>> titlesOnScreen() {
        std::vector<std::optional<std::string>> titles;
        for (const auto& alert : ui::Application::shared().alerts()) titles.push_back(alert->title());
        return titles;
    }
};

using Titles = std::vector<std::optional<std::string>>;

}  // namespace

TEST_F(KVAlerterViewTest, EachNoticeLivesOneSecondFromItsOwnShowing) {
    auto& loop = RunLoop::main();
    foundation::LogCapture capture;
    KVAlerterView::sharedInstance()->showWithTitle(std::string("无法连接服务器"));
    ASSERT_EQ(titlesOnScreen(), Titles{"无法连接服务器"});
    auto alert = ui::Application::shared().topAlert();
    EXPECT_EQ(alert->numberOfButtons(), 0);
    EXPECT_FALSE(alert->message());
    EXPECT_FALSE(alert->pressButton(0));  // nothing a person can press

    // On the manual clock the first notice is shown at 0 and the second at 0.5. Both are there at
    // 0.99, only the second at 1.01, and none at 1.50: the second showing neither extends nor
    // shortens the first.
    loop.advance(0.5);
    KVAlerterView::sharedInstance()->showWithTitle(std::string("second"));
    EXPECT_EQ(titlesOnScreen(), (Titles{"无法连接服务器", "second"}));
    loop.advance(0.49);
    EXPECT_EQ(titlesOnScreen().size(), 2u);
    loop.advance(0.02);
    EXPECT_EQ(titlesOnScreen(), Titles{"second"});
    loop.advance(0.49);
    EXPECT_TRUE(titlesOnScreen().empty());
    EXPECT_EQ(capture.systemLines(), (std::vector<std::string>{"＝＝＝＝无法连接服务器", "＝＝＝＝second"}));
}

TEST_F(KVAlerterViewTest, StoredCompletionRunsAfterEveryLaterDismissal) {
    auto& loop = RunLoop::main();
    int completions = 0;
    KVAlerterView::sharedInstance()->showWithTitle(std::string("plain"));
    loop.advance(1.0);
    EXPECT_EQ(completions, 0);  // nothing stored: nothing called

    KVAlerterView::sharedInstance()->showWithTitle(std::string("with completion"), [&] { ++completions; });
    loop.advance(0.9);
    EXPECT_EQ(completions, 0);
    loop.advance(0.1);
    EXPECT_EQ(completions, 1);
    KVAlerterView::sharedInstance()->showWithTitle(std::string("later"));
    loop.advance(1.0);
    // "later" brought no completion of its own; the one stored with the notice before it runs a
    // second time.
    EXPECT_EQ(completions, 2);
}

TEST_F(KVAlerterViewTest, AbsentTextShowsAnUntitledNotice) {
    foundation::LogCapture capture;
    KVAlerterView::sharedInstance()->showWithTitle(std::nullopt);
    EXPECT_EQ(titlesOnScreen(), Titles{std::nullopt});
    // The log writes an absent text as "(null)", while the alert's title stays absent.
    EXPECT_EQ(capture.systemLines(), std::vector<std::string>{"＝＝＝＝(null)"});
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(titlesOnScreen().empty());
}
