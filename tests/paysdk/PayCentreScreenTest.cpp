// The payment centre's screen on the manual clock, against the devserver: the
// entry and what the centre shows, the pay-way buttons with the amount and the
// hint, the platform-currency balance, the pop-up menu, the platform-currency
// road, prices that cannot be paid exactly, and the order number.
#include <gtest/gtest.h>

#include "sdk/PaySDK/CallPhoneController.h"
#include "sdk/PaySDK/PayAmount.h"
#include "sdk/view/KVBASENav.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/KVProgressHUD.h"
#include "tests/paysdk/PayCentreFixture.h"

using testsupport::DevServer;

namespace {

// Adds what the screen tests read back: the messages floating over the window and the balance kept
// by the devserver. Most tests let the balance request finish and clear the request log before
// they press the pay button, so that what they count comes from the payment.
class PayCentreScreenTest : public PayCentreTest {
protected:
    // Looks at the window's direct subviews, where these messages are added, and returns them
    // bottom to top. An empty vector means that none is showing.
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> texts;
        for (const auto& v : window_->subviews())
            if (auto hud = std::dynamic_pointer_cast<KVProgressHUD>(v)) texts.push_back(hud->label().text().value_or(""));
        return texts;
    }
    static long balanceOf(const std::string& name) {
        const nlohmann::json state = DevServer::shared().state();
        for (const auto& a : state["accounts"])
            if (a["name"] == name) return a["balance"].get<long>();
        // An unknown account gives -1, which cannot be confused with an account that has spent
        // everything.
        return -1;
    }
    static void waitForAnswers() {
        waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    }
};

TEST_F(PayCentreScreenTest, OpeningPresentsTheCentreWithAlipayChosenAndHidesTheHelper) {
    // The helper must be in the window before the centre opens, because opening is what hides it.
    auto helper = std::make_shared<KVHelper>(ui::Rect{0, 0, 50, 50});
    window_->addSubview(helper);
    auto pay = openCentre("6");
    ASSERT_TRUE(pay);
    EXPECT_TRUE(std::dynamic_pointer_cast<KVBASENav>(pay->navigationController()));
    EXPECT_TRUE(helper->isHidden());
    EXPECT_EQ(ShareVale::sharedInstance()->ServiceID(), "s1");
    EXPECT_EQ(PayCenterOrder::current().aliPayMoney, "6");
    EXPECT_EQ(pay->order().productName, "元宝");

    EXPECT_EQ(pay->UsingStyle(), PayCenterStyleAlipay);
    EXPECT_EQ(pay->PayMoneyTF()->text(), "6");
    // The price comes from the game's order, so the player may read the amount but not edit it.
    EXPECT_FALSE(pay->PayMoneyTF()->isUserInteractionEnabled());
    EXPECT_TRUE(pay->zhifuPayBtn()->isSelected());
    EXPECT_EQ(pay->zhifuLable()->text(), "去支付宝付款");
    EXPECT_TRUE(pay->RefreshRRBtn()->isHidden());
    EXPECT_EQ(pay->payBtn()->layer().cornerRadius(), 17.0);
    EXPECT_TRUE(pay->payBtn()->clipsToBounds());
    EXPECT_TRUE(ui::Input::findViewWithText("充值中心"));
    ASSERT_TRUE(pay->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(pay->navigationItem().rightBarButtonItem()->customView());

    // The back arrow closes the centre and shows the helper again.
    pay->popAction();
    advance(ui::TransitionDuration);
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_FALSE(helper->isHidden());
    // Closing again (a late report) only shows the helper again.
    helper->setHidden(true);
    pay->popAction();
    EXPECT_FALSE(helper->isHidden());
    EXPECT_FALSE(root_->presentedViewController());
}

TEST_F(PayCentreScreenTest, EachPayWaySetsTheAmountTheChosenButtonAndTheHint) {
    auto pay = openCentre("12");
    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> button;
        unsigned long style;
        const char* amount;
        const char* hint;
        bool refreshShown;
        bool fades;
    };
    // QQ wallet comes first because Alipay is already chosen on opening and a tap on it would do
    // nothing. The currency way shows units instead of yuan: 12 yuan at 10 units each is "120".
    // Its hint is read before the balance answer, so it still says 0.
    const Case cases[] = {
        {"qq wallet", pay->qqPayBtn(), PayCenterStyleQQWallet, "12", "去QQ钱包付款", false, false},
        {"alipay", pay->zhifuPayBtn(), PayCenterStyleAlipay, "12", "去支付宝付款", false, true},
        {"wechat", pay->weixinPayBtn(), PayCenterStyleWeChat, "12", "去微信付款", false, true},
        {"currency", pay->rrBtn(), PayCenterStyleCurrency, "120", "平台币：0（1人民币＝10平台币）", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Animation::clearRecords();
        ui::Input::tap(c.button);
        EXPECT_EQ(pay->UsingStyle(), c.style);
        EXPECT_EQ(pay->PayMoneyTF()->text(), c.amount);
        EXPECT_EQ(pay->zhifuLable()->text(), c.hint);
        EXPECT_EQ(pay->RefreshRRBtn()->isHidden(), !c.refreshShown);
        // The four buttons act as one choice: the chosen one is selected and takes no touches, the
        // other three the reverse.
        for (const auto& b : {pay->zhifuPayBtn(), pay->rrBtn(), pay->weixinPayBtn(), pay->qqPayBtn()}) {
            EXPECT_EQ(b->isSelected(), b == c.button);
            EXPECT_EQ(b->isUserInteractionEnabled(), b != c.button);
        }
        auto fades = ui::Animation::recordsFor(pay->zhifuLable().get(), "alpha");
        EXPECT_EQ(fades.size(), c.fades ? 1u : 0u);
        // An EXPECT does not stop the test, so the empty check is repeated before the first record
        // is read.
        if (c.fades && !fades.empty()) {
            EXPECT_EQ(std::get<double>(fades[0].from), 0.0);
            EXPECT_EQ(std::get<double>(fades[0].to), 1.0);
            EXPECT_EQ(fades[0].duration, 0.3);
        }
        // Tapping the chosen way again changes nothing.
        ui::Input::tap(c.button);
        EXPECT_EQ(pay->UsingStyle(), c.style);
    }
    // The currency tap has asked for the balance. That request must end before the log is cleared,
    // or it could be mistaken for one sent by the pay button.
    waitForAnswers();
    // 7 belongs to no pay way: the value is kept, but the buttons stay as they were, with currency
    // still selected.
    pay->setUsingStyle(7);
    EXPECT_EQ(pay->UsingStyle(), 7u);
    EXPECT_TRUE(pay->rrBtn()->isSelected());
    // No pay way: the pay button does nothing.
    DevServer::shared().reset();
    ui::Input::tap(pay->payBtn());
    advance(1);
    EXPECT_TRUE(DevServer::shared().requests().empty());
    EXPECT_TRUE(pay->payBtn()->isUserInteractionEnabled());
}

TEST_F(PayCentreScreenTest, TheWeChatHintFollowsTheSystemVersion) {
    // The change comes somewhere above 8.4 and no later than 9.0. "10.3" guards against comparing
    // versions as text, where it would sort before "9.0" and get the old hint.
    const std::pair<const char*, const char*> cases[] = {
        {"8.4", "由于微信限制,支付后请手动返回"}, {"9.0", "去微信付款"}, {"10.3", "去微信付款"}};
    auto pay = openCentre();
    for (const auto& [version, hint] : cases) {
        foundation::Device::current().setSystemVersion(version);
        // The hint is worked out when the way is set, so it is set again after each change of
        // version.
        pay->setUsingStyle(PayCenterStyleWeChat);
        EXPECT_EQ(pay->zhifuLable()->text(), hint) << version;
    }
}

TEST_F(PayCentreScreenTest, PlatformCurrencyAmountsAreExactOrRefused) {
    // One yuan is 10 units, so a tenth of a yuan is the smallest payable step: "0.1" gives 1,
    // while "0.01" and "6.55" would need part of a unit and are refused instead of rounded. Zeros
    // at the end do no harm, but a bare point, a leading space, a sign or a unit does.
    const std::pair<const char*, std::optional<std::string>> amounts[] = {
        {"12", "120"}, {"6.5", "65"}, {"0.1", "1"}, {"6.50", "65"}, {"6.500", "65"},
        {"0.01", std::nullopt}, {"6.55", std::nullopt}, {"abc", std::nullopt}, {"6元", std::nullopt},
        {"0", std::nullopt}, {"-6", std::nullopt}, {" 6", std::nullopt}, {"6.", std::nullopt},
        {"", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& [yuan, units] : amounts) EXPECT_EQ(currencyAmountText(std::string(yuan)), units) << yuan;
    // The fen is finer than a currency unit, so "0.01" is a valid amount here although the
    // currency way cannot pay it. An absent price is refused like a bad one.
    EXPECT_EQ(amountInFen(std::string("0.01")), 1);
    EXPECT_EQ(amountInFen(std::string("0.001")), std::nullopt);
    EXPECT_EQ(amountInFen(std::nullopt), std::nullopt);

    // On screen: a price that is no whole number of units shows no amount and
    // the pay button refuses it with a message, sending nothing.
    auto pay = openCentre("0.01");
    ui::Input::tap(pay->rrBtn());
    waitForAnswers();
    // The field is emptied rather than left at the yuan price, which would look like a number of
    // units.
    EXPECT_EQ(pay->PayMoneyTF()->text(), "");
    DevServer::shared().reset();
    ui::Input::tap(pay->payBtn());
    EXPECT_EQ(hudTexts(), std::vector<std::string>{PayViewController::kCurrencyAmountRefused});
    EXPECT_TRUE(requestsTo("sdk/mzbpay/mzbnew.php").empty());
    EXPECT_TRUE(successes.empty());
    // The reported money is the text of the amount field, which is empty here, and the code "-100"
    // marks a refusal made before anything was sent.
    EXPECT_EQ(failures, (std::vector<Failure>{{PayViewController::kCurrencyAmountRefused, "-100", ""}}));
    EXPECT_TRUE(pay->payBtn()->isUserInteractionEnabled());
}

// A price that no way can pay (no number, finer than a fen, beyond the
// centre's bound): the pay button sends nothing, the player is told why, and
// the game hears a failure with the refusal's own code, which neither a
// server, a payment app nor a network failure gives (nothing for WeChat Pay,
// whose road reports nothing before its app). The button stays usable.
TEST_F(PayCentreScreenTest, APriceNoWayCanPayIsRefusedWithAMessageAndTheWaysFailure) {
    struct Case {
        const char* way;
        unsigned long style;
        std::vector<Failure> heard;
    };
    // "$" stands for the price under test and is replaced further down. The currency way reports
    // empty money, since such a price gives it no amount to show.
    const Case cases[] = {
        {"alipay", PayCenterStyleAlipay, {{PayViewController::kAmountRefused, "-100", "$"}}},
        {"currency", PayCenterStyleCurrency, {{PayViewController::kAmountRefused, "-100", ""}}},
        {"wechat", PayCenterStyleWeChat, {}},
        {"qq wallet", PayCenterStyleQQWallet, {{PayViewController::kAmountRefused, "-100", "$"}}},
    };
    // Each text fails differently: no number, a negative one, exponent form, a part of a fen, and
    // a plain number that is too large.
    for (const char* money : {"abc", "-1", "1e30", "0.001", "99999999999"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.way) + " " + money);
            auto pay = openCentre(money);
            ASSERT_TRUE(pay);
            // Set directly instead of tapped, so that Alipay, whose button is disabled while
            // chosen, takes the same path as the others.
            pay->setUsingStyle(c.style);
            waitForAnswers();
            DevServer::shared().reset();
            // The callbacks add to the same vector in every round, so it is emptied before the
            // tap.
            failures.clear();
            ui::Input::tap(pay->payBtn());
            advance(1);
            EXPECT_EQ(hudTexts(), std::vector<std::string>{PayViewController::kAmountRefused});
            std::vector<Failure> expected = c.heard;
            for (auto& f : expected)
                if (f.money == "$") f.money = money;
            EXPECT_EQ(failures, expected);
            EXPECT_TRUE(successes.empty());
            EXPECT_TRUE(DevServer::shared().requests().empty());
            EXPECT_TRUE(pay->payBtn()->isUserInteractionEnabled());
            pay->popAction();
            // The two extra seconds let the message disappear; otherwise the next round, which
            // compares the whole list, would find two.
            advance(ui::TransitionDuration + 2);
        }
    }
}

TEST_F(PayCentreScreenTest, TheBalanceLineAndItsFailures) {
    auto pay = openCentre();
    ui::Input::tap(pay->rrBtn());
    // Read before the answer arrives, so the line still shows the starting value 0. The loaded
    // line below also uses a different colon, so the two texts must not be built from one pattern.
    EXPECT_EQ(pay->zhifuLable()->text(), "平台币：0（1人民币＝10平台币）");
    waitForAnswers();
    EXPECT_EQ(pay->zhifuLable()->text(), "平台币: 500（1人民币＝10平台币）");
    EXPECT_EQ(requestsTo("sdk/mzbpay/getMZB.php").back()["b"], kPlayer);

    struct Case {
        std::function<void()> fault;
        std::vector<std::string> huds;
    };
    // A refusal by the server stays silent, while a failed connection shows a message. Either way
    // the last known balance remains.
    const Case cases[] = {
        {[] { DevServer::shared().forceAnswer("sdk/mzbpay/getMZB.php", {{"a", "0"}, {"c", "查询失败，请重试"}}); }, {}},
        {[] { DevServer::shared().setFault("refuse"); }, {"无法连接服务器"}},
    };
    for (const auto& c : cases) {
        c.fault();
        ui::Input::tap(pay->RefreshRRBtn());
        waitForAnswers();
        EXPECT_EQ(hudTexts(), c.huds);
        EXPECT_EQ(pay->zhifuLable()->text(), "平台币: 500（1人民币＝10平台币）");
        advance(2);
    }
    // A late balance answer still writes the balance line.
    ui::Input::tap(pay->RefreshRRBtn());
    ui::Input::tap(pay->zhifuPayBtn());
    waitForAnswers();
    EXPECT_EQ(pay->zhifuLable()->text(), "平台币: 500（1人民币＝10平台币）");
}

TEST_F(PayCentreScreenTest, TheMenuOpensOverTheBarAndLeadsToItsPages) {
    auto pay = openCentre();
    auto nav = pay->navigationController();
    ui::Input::tap(pay->navigationItem().rightBarButtonItem()->customView());
    auto dimming = pay->backgroundView();
    auto table = pay->tableView();
    ASSERT_TRUE(dimming && table);
    // The views hang on the navigation controller's view rather than the centre's own, which puts
    // them above the navigation bar.
    EXPECT_EQ(dimming->superview(), nav->view());
    EXPECT_EQ(dimming->frame(), ui::Screen::main().bounds());
    EXPECT_EQ(dimming->alpha(), 0.3);
    EXPECT_EQ(table->superview(), nav->view());
    // Anchored at its top right corner, so a scaling animation grows the menu out of that corner
    // while the final frame stays the one below.
    EXPECT_EQ(table->layer().anchorPoint(), ui::Point(1.0, 0.0));
    EXPECT_EQ(table->frame(), ui::Rect(375 - 120, 30, 100, 140));
    EXPECT_EQ(table->layer().cornerRadius(), 10.0);
    advance(0.3);
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    const char* titles[] = {"充值记录", "联系客服", "充值说明"};
    for (int i = 0; i < 3; ++i) {
        auto cell = table->cellForRowAtIndexPath({0, i});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), titles[i]);
        EXPECT_EQ(cell->reuseIdentifier(), PayViewController::kMenuCellIdentifier);
        // The three rows share the height of 140 evenly, about 46.67 each; the tolerance allows
        // for the division.
        EXPECT_NEAR(table->rectForRowAtIndexPath({0, i}).height(), 140.0 / 3, 1e-9);
    }

    // The dimmed area closes the menu without opening a page.
    ui::Input::tap(ui::Point{40, 500});
    // The menu is still there while its closing animation runs, and it leaves the view tree after
    // 0.3 seconds.
    EXPECT_TRUE(pay->tableView());
    advance(0.3);
    EXPECT_FALSE(table->superview());
    EXPECT_FALSE(dimming->superview());
    // The test's own references go first, so that nothing here keeps the views alive when the
    // centre is asked for them.
    table.reset();
    dimming.reset();
    EXPECT_FALSE(pay->tableView());
    EXPECT_FALSE(pay->backgroundView());
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    auto contacts = openFromMenu<CallPhoneController>(pay, 1);
    EXPECT_TRUE(contacts);
    EXPECT_FALSE(pay->tableView());
    EXPECT_FALSE(pay->backgroundView());
    waitForAnswers();
}

TEST_F(PayCentreScreenTest, ThePlatformCurrencyRoadPaysOnceAndReportsTheAmountField) {
    auto pay = openCentre("6.5");
    ui::Input::tap(pay->rrBtn());
    waitForAnswers();
    EXPECT_EQ(pay->PayMoneyTF()->text(), "65");
    DevServer::shared().reset();
    ui::Input::tap(pay->payBtn());
    // Sent before the first answer can arrive, because the loop does not run between the two taps.
    // The second tap must give a notice and not a second payment.
    ui::Input::tap(pay->payBtn());  // a double tap pays once, and says why
    EXPECT_EQ(notices(), (std::vector<Text>{PayViewController::kPaymentUnderWay}));
    waitForAnswers();
    auto sent = requestsTo("sdk/mzbpay/mzbnew.php");
    ASSERT_EQ(sent.size(), 1u);
    // The amount travels in units, 6.5 yuan as 65, followed by the role, server and extension text
    // with which the centre was opened.
    EXPECT_EQ(sent[0]["b"], "65");
    EXPECT_EQ(sent[0]["g"], "role7");
    EXPECT_EQ(sent[0]["h"], "s1");
    EXPECT_EQ(sent[0]["m"], "cp-ext");
    // Taken off once: 500 - 65 leaves 435, and a second payment would leave 370.
    EXPECT_EQ(balanceOf(kPlayer), 500 - 65);
    EXPECT_EQ(successes, (std::vector<Success>{{"支付成功", "65"}}));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"支付成功"});
    // The order is paid: the screen stays open and the button says so.
    advance(2);
    ui::Input::tap(pay->payBtn());
    EXPECT_EQ(notices(), (std::vector<Text>{PayViewController::kOrderPaid}));
    waitForAnswers();
    // The log was last cleared before the first tap, so one request covers all three taps.
    EXPECT_EQ(requestsTo("sdk/mzbpay/mzbnew.php").size(), 1u);
    EXPECT_EQ(centre(), pay);
}

TEST_F(PayCentreScreenTest, ARefusedOrUnreachableCurrencyPaymentFailsOnceAndMayBeTriedAgain) {
    // 10 units against a price of 6 yuan, which is 60 units, so the server has to refuse.
    DevServer::shared().setState({{"balances", {{kPlayer, 10}}}});
    auto pay = openCentre("6");
    ui::Input::tap(pay->rrBtn());
    waitForAnswers();

    ui::Input::tap(pay->payBtn());
    waitForAnswers();
    // The server's own message and code reach the game unchanged, with the amount in units.
    EXPECT_EQ(failures, (std::vector<Failure>{{"平台币余额不足", "-9", "60"}}));
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"平台币余额不足"});
    EXPECT_TRUE(pay->payBtn()->isUserInteractionEnabled());
    EXPECT_EQ(balanceOf(kPlayer), 10);

    advance(2);
    // The second try meets a refused connection and reports the network code 501. That it fails
    // anew, and not with a notice, shows that the first failure released the order for another
    // attempt.
    DevServer::shared().setFault("refuse");
    ui::Input::tap(pay->payBtn());
    waitForAnswers();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1], (Failure{"无法连接服务器", "501", "60"}));
    EXPECT_TRUE(successes.empty());
}

TEST_F(PayCentreScreenTest, OrderNumbersAreMillisecondsAndFourDigits) {
    // The first 13 digits are the time cut to milliseconds: 1796000000.1234 gives 1796000000123.
    // The last four are the random number plus 1000 in 32-bit arithmetic, modulo 10000, padded
    // with zeros. So 4294967295 wraps to 999 and gives "0999", and 9000 becomes 10000 and gives
    // "0000".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {4294967295u, "17960000001230999"}, {9000u, "17960000001230000"}, {0u, "17960000001231000"},
        {42u - 1000u, "17960000001230042"}};
    for (const auto& [random, number] : cases)
        EXPECT_EQ(PayViewController::orderNumberFor(1796000000.1234, random), number) << random;
    const std::string fresh = PayViewController::getOrderNumber();
    // 13 digits of milliseconds and 4 more make 17. The padding keeps that length when the last
    // part is small.
    EXPECT_EQ(fresh.size(), 17u);
    EXPECT_EQ(fresh.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(PayCentreScreenTest, ASecondOpeningReplacesTheOrderAndShowsOverTheFirst) {
    auto first = openCentre("6");
    // Opened directly and not through the fixture, whose helper always passes an extension text
    // and callbacks; here both are left out, which the entry has to accept.
    PayViewController::loadToPayVCWithroleid(std::string("role9"), std::string("s2"), std::string("30"),
                                             std::nullopt, std::string("礼包"), std::nullopt, nullptr, nullptr);
    advance(ui::TransitionDuration);
    const auto& order = PayCenterOrder::current();
    EXPECT_EQ(order.aliPayMoney, "30");
    EXPECT_EQ(order.roleid, "role9");
    EXPECT_EQ(order.cpExtend, std::nullopt);
    // A new order starts unpaid, whatever became of the one it replaces.
    EXPECT_FALSE(order.success);
    EXPECT_EQ(ShareVale::sharedInstance()->ServiceID(), "s2");
    // The second centre is presented by the first one's navigation controller, so asking the root
    // screen would find the first centre again.
    auto second = std::dynamic_pointer_cast<ui::NavigationController>(
        first->navigationController()->presentedViewController());
    ASSERT_TRUE(second);
    auto latest = std::dynamic_pointer_cast<PayViewController>(second->viewControllers().front());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->PayMoneyTF()->text(), "30");
    // Each centre holds on to the order it was opened with, so replacing the current order does
    // not change what the first one would pay.
    EXPECT_EQ(first->order().aliPayMoney, "6");
}

}  // namespace
