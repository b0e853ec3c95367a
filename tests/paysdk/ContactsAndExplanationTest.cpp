// The service-contact screen and the payment-explanation page, opened from the
// payment centre's menu, against the devserver on the manual clock.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/PaySDK/CallPhoneController.h"
#include "sdk/PaySDK/EXPlainController.h"
#include "tests/paysdk/PayCentreFixture.h"

using testsupport::DevServer;

namespace {

// Adds nothing to the payment-centre fixture; it gives these tests their own suite name.
class ContactsTest : public PayCentreTest {};

TEST_F(ContactsTest, TheLabelsShowBothNumbersOnlyWhenBothArePresent) {
    struct Case {
        const char* name;
        nlohmann::json contact;
        const char* tel;
        const char* qq;
    };
    // One missing number blanks both labels down to their prefixes, even the label whose number
    // did arrive.
    const Case cases[] = {
        {"both", {{"tel", "400-800-1234"}, {"qq", "800123"}}, "客户热线:400-800-1234", "客户QQ:800123"},
        {"no qq", {{"tel", "400-800-1234"}, {"qq", ""}}, "客户热线:", "客户QQ:"},
        {"no hotline", {{"tel", ""}, {"qq", "800123"}}, "客户热线:", "客户QQ:"},
    };
    auto pay = openCentre();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The contact is set before the screen opens, because opening it sends the request.
        DevServer::shared().setState({{"contacts", {c.contact}}});
        // Clears the request log, so that the single request counted below is this round's; the
        // contact just set remains.
        DevServer::shared().reset();
        auto screen = openFromMenu<CallPhoneController>(pay, 1);
        ASSERT_TRUE(screen);
        waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
        EXPECT_EQ(requestsTo("sdk/searchUserBuImeil.php").size(), 1u);
        EXPECT_EQ(screen->telLable()->text(), c.tel);
        EXPECT_EQ(screen->qqLabel()->text(), c.qq);

        // The title is a button only to show a picture beside its text, so it must not take
        // touches.
        auto title = std::dynamic_pointer_cast<ui::Button>(screen->navigationItem().titleView());
        ASSERT_TRUE(title);
        EXPECT_EQ(title->currentTitle(), "联系客户");
        EXPECT_TRUE(title->currentImage());
        EXPECT_FALSE(title->isUserInteractionEnabled());
        EXPECT_EQ(title->frame().size, ui::Size(100, 50));
        // Returning to the centre lets the next round open the menu again, since the centre itself
        // is opened once for all cases.
        screen->popAction();
        advance(ui::TransitionDuration);
    }
}

TEST_F(ContactsTest, AFailedRequestShowsItsMessageAndKeepsTheLabels) {
    auto pay = openCentre();
    // Set after the centre has opened, so the refusal meets the contact request and not the
    // opening.
    DevServer::shared().setFault("refuse");
    auto screen = openFromMenu<CallPhoneController>(pay, 1);
    waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    // Comparing the whole list also proves that the failure is reported once.
    EXPECT_EQ(notices(), std::vector<Text>{Text("无法连接服务器")});
    EXPECT_EQ(screen->telLable()->text(), "客户热线:");
}

class ExplanationTest : public PayCentreTest {
protected:
    // Finds the spinner by its tag, 101, and gives null when that view is missing or of another
    // type.
    static std::shared_ptr<ui::ActivityIndicatorView> spinner(EXPlainController& page) {
        return std::dynamic_pointer_cast<ui::ActivityIndicatorView>(page.view()->viewWithTag(101));
    }
};

TEST_F(ExplanationTest, ThePageComesFromTheServerHostAsWrittenAndStopsTheSpinner) {
    auto pay = openCentre();
    auto page = openFromMenu<EXPlainController>(pay, 2);
    ASSERT_TRUE(page);
    auto turning = spinner(*page);
    ASSERT_TRUE(turning);  // it turns until the page has loaded (the failed load below keeps it turning)
    EXPECT_EQ(turning->color(), ui::Color::redColor());
    // Centred across a 375 by 667 screen but 30 points above the middle: x is 187.5 - 50 = 137.5,
    // y is 333.5 - 80 = 253.5, and half the height puts the centre at 303.5.
    EXPECT_EQ(turning->frame(), ui::Rect(375.0 / 2 - 50, 667.0 / 2 - 80, 100, 100));
    EXPECT_FALSE(page->webview()->scrollView()->bounces());
    EXPECT_TRUE(ui::Input::findViewWithText("充值说明"));

    waitFor([&] { return !page->webview()->isLoading(); });
    EXPECT_FALSE(turning->isAnimating());
    EXPECT_TRUE(turning->isHidden());
    auto loads = DevServer::shared().requests();
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back()["path"], "sdk/pay_des.html");
    // The server must see the host name and port as configured, so the check reads the host it
    // received rather than the page's address.
    EXPECT_EQ(loads.back()["host"], "qxsdk.localhost:" + std::to_string(DevServer::shared().port()));
    EXPECT_TRUE(ui::Input::findViewWithText("2. 1元 = 10平台币，充值成功后立即到账。"));

    // A link inside the page loads too, and its end stops the spinner again.
    turning->startAnimating();
    ui::Input::tap(ui::Input::findViewWithText("用户协议"));
    // Not loading is no proof by itself, since it may also hold just before the new load begins.
    // The path has to be the new page's as well.
    waitFor([&] { return !page->webview()->isLoading() && page->webview()->url() &&
                         page->webview()->url()->path() == "/sdk/xieyi.html"; });
    EXPECT_FALSE(turning->isAnimating());
}

TEST_F(ExplanationTest, AFailedLoadLeavesTheSpinnerTurning) {
    // Has to be set before the page opens. The test counts on nothing listening on port 1, so the
    // load fails.
    bundle_->setSetting("SDKServerBaseURL", "http://qxsdk.localhost:1/");
    auto pay = openCentre();
    auto page = openFromMenu<EXPlainController>(pay, 2);
    waitFor([&] { return !page->webview()->isLoading(); });
    // The load is over, yet the spinner still turns: only a successful load stops it.
    EXPECT_TRUE(spinner(*page)->isAnimating());
}

}  // namespace
