// The charge-record screen, opened from the payment centre's menu, against
// the devserver on the manual clock: the tabs and what they ask for, the
// rows with their pay types, the empty-list placeholder, failures, and
// answers that arrive after another tab was chosen.
#include <gtest/gtest.h>

#include <ctime>

#include "sdk/PaySDK/ChargeRecordController.h"
#include "sdk/PaySDK/HeaderCell.h"
#include "sdk/PaySDK/KVTableViewVc.h"
#include "sdk/view/DefaultView.h"
#include "sdk/PaySDK/RecordCell.h"
#include "tests/paysdk/PayCentreFixture.h"

using testsupport::DevServer;

namespace {

constexpr const char* kRecordsPath = "sdk/payRecords_page.php";
// Base second for the charges; each one lies `later` seconds after it, so the offsets alone decide
// the order of the rows.
constexpr long kCreated = 1796000000;

// Fills the devserver with charges before each test and reads the list back as plain rows, so that
// a test can compare the whole screen with one expected vector. Requests run in the background of
// the run loop, so a test taps, waits for the answers and then reads.
class ChargeRecordsTest : public PayCentreTest {
protected:
    // The charges are handed over oldest first, the reverse of the order expected on screen, so a
    // list that merely kept the server's input order would fail. The unpaid o5 is the newest of
    // them and would stand first if the status were ignored.
    void SetUp() override {
        PayCentreTest::SetUp();
        // Four paid records (newest first: 8 "WX", 12 "ptb", 30 "zfb", 6 "wx")
        // and one unpaid.
        DevServer::shared().setState({{"charges",
                                       {charge("o1", "6", "wx", 1, 0), charge("o2", "30", "zfb", 1, 60),
                                        charge("o3", "12", "ptb", 1, 120), charge("o4", "8", "WX", 1, 180),
                                        charge("o5", "100", "zfb", 0, 240)}}});
    }
    static nlohmann::json charge(const char* id, const char* amount, const char* paytype, int status, long later) {
        return {{"name", kPlayer}, {"orderID", id},          {"amount", amount},
                {"paytype", paytype}, {"status", status}, {"create_time", kCreated + later}};
    }
    // Formats in local time, so the expected texts follow the time zone of the machine, and the
    // rows must be written in local time too.
    static std::string timeText(long later) {
        std::time_t t = kCreated + later;
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
        return buffer;
    }

    std::shared_ptr<ChargeRecordController> openRecords() {
        auto pay = openCentre();
        return openFromMenu<ChargeRecordController>(pay, 0);
    }
    // Waits until the transport holds no request, so every answer is in.
    static void waitForAnswers() {
        // A count of zero ends the wait at once, so the request must already have been started by
        // the tap or opening before this is called.
        waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 0; });
    }
    // What the list shows: one (time, way, money) per record row.
    struct Row {
        std::string time, way, money;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(ChargeRecordController& screen) { return rows(*screen.tableView()); }
    // An empty list has no sections at all. Otherwise section 0 holds one header row and section 1
    // the records. Taking the table rather than the screen lets the table-view-controller form be
    // read by the same code.
    static std::vector<Row> rows(ui::TableView& list) {
        auto* table = &list;
        std::vector<Row> out;
        if (table->numberOfSections() == 0) return out;
        EXPECT_EQ(table->numberOfSections(), 2);
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
        EXPECT_TRUE(std::dynamic_pointer_cast<HeaderCell>(table->cellForRowAtIndexPath({0, 0})));
        for (int i = 0; i < table->numberOfRowsInSection(1); ++i) {
            auto cell = std::dynamic_pointer_cast<RecordCell>(table->cellForRowAtIndexPath({1, i}));
            if (!cell) {
                // Records the failure and goes on, so a wrong cell is neither dereferenced nor
                // hides the rows after it.
                ADD_FAILURE() << "row " << i << " is no record cell";
                continue;
            }
            EXPECT_EQ(table->rectForRowAtIndexPath({1, i}).height(), 44);
            out.push_back({cell->timeLB()->text().value_or(""), cell->wayLB()->text().value_or(""),
                           cell->moneyLB()->text().value_or("")});
        }
        return out;
    }
    // Finds the view by its tag among the table's direct subviews; null means that the list shows
    // no placeholder.
    static std::shared_ptr<ui::View> placeholder(ChargeRecordController& screen) {
        for (const auto& v : screen.tableView()->subviews())
            if (v->tag() == ChargeRecordController::kDefaultViewTag) return v;
        return nullptr;
    }
    // Newest first, without the unpaid o5. "WX" and "ptb" share one text because the pay type is
    // matched with its case, so "WX" is not taken for "wx".
    std::vector<Row> paidRows() const {
        return {{timeText(180), "平台币", "8"}, {timeText(120), "平台币", "12"},
                {timeText(60), "支付宝", "30"}, {timeText(0), "微信", "6"}};
    }
};

TEST_F(ChargeRecordsTest, OpeningAsksForTheLeftTabAndListsItsRecordsWithTheirPayTypes) {
    auto screen = openRecords();
    ASSERT_TRUE(screen);
    waitForAnswers();

    // Exactly one request proves that opening selects the left tab without asking twice. Field "c"
    // carries the status and "d" the page.
    auto sent = requestsTo(kRecordsPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["a"], kPlayer);
    EXPECT_EQ(sent[0]["c"], "1");
    EXPECT_EQ(sent[0]["d"], "1");
    EXPECT_TRUE(screen->leftBtn()->isSelected());
    EXPECT_FALSE(screen->leftBtn()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->centerBtn()->isUserInteractionEnabled());
    EXPECT_EQ(rows(*screen), paidRows());
    EXPECT_FALSE(placeholder(*screen));
    EXPECT_EQ(screen->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    EXPECT_TRUE(ui::Input::findViewWithText("充值记录"));
    // The back arrow returns to the centre.
    screen->popAction();
    advance(ui::TransitionDuration);
    EXPECT_EQ(centre()->navigationController()->topViewController(), centre());
}

// Two exact, lower-case types have their own text. Whatever else comes, an empty or absent type
// included, falls back to the platform-currency text.
TEST_F(ChargeRecordsTest, PayTypeTexts) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"wx", "微信"}, {"zfb", "支付宝"}, {"WX", "平台币"}, {"ptb", "平台币"}, {"", "平台币"}, {std::nullopt, "平台币"}};
    for (const auto& [type, text] : cases) EXPECT_EQ(ChargeRecordController::payTypeText(type), text);
}

TEST_F(ChargeRecordsTest, EachTabAsksForItsStatusAndPageAndMovesTheArrow) {
    auto screen = openRecords();
    waitForAnswers();
    // The arrow's three places are 125 points apart, a third of a screen 375 wide: 52.5, 177.5 and
    // 302.5.
    EXPECT_EQ(screen->arrow()->frame().origin.x, 52.5);

    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> tab;
        const char* status;
        const char* page;
        double arrowX;
        std::size_t rowCount;
    };
    // The left tab comes last because it is already chosen when the screen opens, and a tap on it
    // first would send nothing. Left and middle both ask for status 1 and so list the same four
    // records; they differ in the page they send, "1" against "0".
    const Case cases[] = {
        {"middle", screen->centerBtn(), "1", "0", 177.5, 4},
        {"right", screen->rightBtn(), "0", "1", 302.5, 1},
        {"left", screen->leftBtn(), "1", "1", 52.5, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the request log so that the count below belongs to this tab alone. The charges
        // outlive it, as the row counts show.
        DevServer::shared().reset();
        // Earlier arrow moves would otherwise be counted along with this tab's single one.
        ui::Animation::clearRecords();
        ui::Input::tap(c.tab);
        // The chosen tab cannot be pressed again.
        ui::Input::tap(c.tab);
        waitForAnswers();
        auto sent = requestsTo(kRecordsPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["c"], c.status);
        EXPECT_EQ(sent[0]["d"], c.page);
        // Exactly one tab is selected at a time, and that one takes no touches, which is why the
        // second tap above sends no request.
        for (const auto& tab : {screen->leftBtn(), screen->centerBtn(), screen->rightBtn()}) {
            EXPECT_EQ(tab->isSelected(), tab == c.tab);
            EXPECT_EQ(tab->isUserInteractionEnabled(), tab != c.tab);
        }
        EXPECT_EQ(rows(*screen).size(), c.rowCount);

        // One record after two taps shows that the ignored tap does not start the spring again.
        auto moves = ui::Animation::recordsFor(screen->arrow().get(), "frame");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(std::get<ui::Rect>(moves[0].to).origin.x, c.arrowX);
        EXPECT_EQ(moves[0].duration, 1.0);
        EXPECT_EQ(moves[0].springDamping, 0.5);
        EXPECT_EQ(moves[0].springVelocity, 1.0);
        EXPECT_EQ(moves[0].curve, ui::AnimationCurve::Linear);
    }
}

TEST_F(ChargeRecordsTest, AnEmptyAnswerShowsThePlaceholderAndRecordsRemoveIt) {
    auto screen = openRecords();
    waitForAnswers();

    // Leaves one row in the list, so the empty answer that follows has something to clear.
    ui::Input::tap(screen->rightBtn());  // one unpaid record
    waitForAnswers();
    // Code "1" makes this a successful answer with no records, not a failure. It serves a single
    // request: the left tab further down gets the real records without anything being lifted.
    DevServer::shared().forceAnswer(kRecordsPath, {{"code", "1"}, {"msg", "获取成功"}, {"data", nlohmann::json::array()}});
    ui::Input::tap(screen->centerBtn());
    waitForAnswers();
    auto empty = placeholder(*screen);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::dynamic_pointer_cast<DefaultView>(empty));
    EXPECT_EQ(empty->frame(), screen->tableView()->bounds());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
    // Scrolling makes the table work out its visible cells again; rows kept from the earlier list
    // would show up here.
    ui::Input::scroll(screen->tableView(), {0, 200});
    EXPECT_TRUE(screen->tableView()->visibleCells().empty());

    // "data" that is no list empties the list the same way.
    ui::Input::tap(screen->leftBtn());
    waitForAnswers();
    // The placeholder has to go when records arrive, or it would cover them.
    EXPECT_FALSE(placeholder(*screen));
    EXPECT_EQ(rows(*screen), paidRows());
    DevServer::shared().forceAnswer(kRecordsPath, {{"code", "1"}, {"msg", "获取成功"}, {"data", "none"}});
    ui::Input::tap(screen->rightBtn());
    waitForAnswers();
    EXPECT_TRUE(rows(*screen).empty());
    ASSERT_TRUE(placeholder(*screen));
    // Counts by tag, each match adding one, to show that a second empty answer does not stack
    // placeholders.
    std::size_t placeholders = 0;
    for (const auto& v : screen->tableView()->subviews()) placeholders += v->tag() == ChargeRecordController::kDefaultViewTag;
    EXPECT_EQ(placeholders, 1u);
}

TEST_F(ChargeRecordsTest, AFailedRequestShowsItsMessageAndKeepsTheList) {
    auto screen = openRecords();
    waitForAnswers();
    // A refusal by the server shows the server's own message, while a connection that fails has no
    // answer to quote and gets a fixed text.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { DevServer::shared().forceAnswer(kRecordsPath, {{"code", "0"}, {"msg", "记录查询失败"}}); }, "记录查询失败"},
        {[] { DevServer::shared().setFault("refuse"); }, "无法连接服务器"},
    };
    std::shared_ptr<ui::Button> tabs[] = {screen->centerBtn(), screen->rightBtn()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].second);
        // The fault has to be in place before the tap, since the tap sends the request at once.
        cases[i].first();
        ui::Input::tap(tabs[i]);
        waitForAnswers();
        EXPECT_EQ(notices().back(), cases[i].second);
        // The chosen tab has changed, yet the rows are still those of the left tab: a failure
        // neither clears the list nor counts as an empty answer.
        EXPECT_EQ(rows(*screen), paidRows());
        EXPECT_FALSE(placeholder(*screen));
        advance(1.0);
    }
}

TEST_F(ChargeRecordsTest, AnAnswerForATabNoLongerChosenNeverReplacesTheList) {
    // Holding starts before the screen opens because opening already sends the left tab's request.
    DevServer::shared().hold(2);
    auto screen = openRecords();
    waitUntilHeld(1);  // the left tab's request
    ui::Input::tap(screen->rightBtn());
    waitUntilHeld(2);

    // The left tab's answer arrives first: the right tab is chosen, so nothing
    // is shown yet.
    ASSERT_EQ(DevServer::shared().release(1), 1);
    // Waits for one request to remain, so the first answer has been handled while the second is
    // still held back.
    waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 1; });
    EXPECT_TRUE(rows(*screen).empty());
    // A dropped answer must not be taken for an empty one, so no placeholder appears either.
    EXPECT_FALSE(placeholder(*screen));
    ASSERT_EQ(DevServer::shared().release(1), 1);
    waitForAnswers();
    // Only o5 is unpaid, so the right tab's list differs from that of the other tabs and shows
    // whose answer was used.
    const std::vector<Row> unpaid = {{timeText(240), "支付宝", "100"}};
    EXPECT_EQ(rows(*screen), unpaid);

    // The other way round: the latest answer first, the earlier one late.
    DevServer::shared().hold(2);
    ui::Input::tap(screen->centerBtn());
    waitUntilHeld(1);
    ui::Input::tap(screen->rightBtn());
    waitUntilHeld(2);
    // The second argument releases the newest held answer first, so the right tab's overtakes the
    // middle tab's.
    ASSERT_EQ(DevServer::shared().release(1, true), 1);
    waitFor([] { return NetWorkManager::sharedInstance()->requestsInFlight() == 1; });
    EXPECT_EQ(rows(*screen), unpaid);
    ASSERT_EQ(DevServer::shared().release(1), 1);
    waitForAnswers();
    // This is the check that matters: the middle tab's late answer carries four paid records,
    // which would replace the single row if the chosen tab were not compared.
    EXPECT_EQ(rows(*screen), unpaid);
    // Outdated answers are dropped silently, without a notice to the player.
    EXPECT_TRUE(notices().empty());
}

// The table-view-controller form of the list shows the rows of the dataArray
// it is given, each record's pay type as it came.
TEST_F(ChargeRecordsTest, TheTableViewControllerFormListsItsDataArrayWithThePayTypeUnchanged) {
    auto list = KVTableViewVc::create();
    auto table = list->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    table->layoutIfNeeded();
    EXPECT_TRUE(rows(*table).empty()) << "nothing fills it: an empty list";
    // The empty test comes first because `back()` on an empty vector is undefined; the second half
    // runs only when there is a subview.
    EXPECT_TRUE(table->subviews().empty() || !std::dynamic_pointer_cast<DefaultView>(table->subviews().back()));

    // The type is optional so that a record without a pay type can be built; it must then show as
    // empty text rather than as a default way.
    auto record = [](const char* time, std::optional<std::string> type, const char* amount) {
        auto r = std::make_shared<OrderRecords>();
        r->setCreatTime(std::string(time));
        r->setPaytype(std::move(type));
        r->setAmount(std::string(amount));
        return r;
    };
    list->setDataArray(KVTableViewVc::Records{record("2026-05-01 10:00:00", "wx", "6"),
                                              record("2026-05-01 11:00:00", "WX", "8"),
                                              record("2026-05-01 12:00:00", "zfb", "30"),
                                              record("2026-05-01 13:00:00", std::nullopt, "12")});
    // The table is asked to reload after the array is set, and only then are its rows read.
    table->reloadData();
    // "wx" and "zfb" stay as they are here, unlike on the charge-record screen, which turns them
    // into Chinese names.
    EXPECT_EQ(rows(*table), (std::vector<Row>{{"2026-05-01 10:00:00", "wx", "6"},
                                              {"2026-05-01 11:00:00", "WX", "8"},
                                              {"2026-05-01 12:00:00", "zfb", "30"},
                                              {"2026-05-01 13:00:00", "", "12"}}));

    // Adds the placeholder on request even though the list has rows. It is looked up by type as
    // the last subview, because its tag stays 0.
    list->setUpDefultUI();
    auto placeholder = std::dynamic_pointer_cast<DefaultView>(table->subviews().back());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->tag(), 0);
    EXPECT_EQ(placeholder->frame(), table->bounds());
}

}  // namespace
