/*
 * Drives scroll views, a page control and tables through simulated input and direct calls, then
 * checks where they come to rest and what their delegates heard. The table tests share one Records
 * object as both data source and delegate: a test changes its items, calls reloadData(), and reads
 * the cells back. Changing the items alone does not touch the table, so the reload has to follow.
 * Counters in Records show how many cells were created and how often row counts were asked for.
 */
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Input.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Notes the offset at the end of each scroll, so a test can check both the number of stops and
// where they were.
struct RestLog : ScrollViewDelegate {
    void scrollViewDidEndDecelerating(ScrollView& s) override { offsets.push_back(s.contentOffset()); }
    std::vector<Point> offsets;
};

// A list with a header section of one row and a section of records, as the
// charge records show it: no sections at all while there are no records.
class Records : public TableViewDataSource, public TableViewDelegate {
public:
    // With no items the table must not go on to ask for row counts; the reload test checks this
    // through rowQuestions.
    std::optional<int> numberOfSectionsInTableView(TableView&) override { return items.empty() ? 0 : 2; }
    int numberOfRowsInSection(TableView&, int section) override {
        ++rowQuestions;
        return section == 0 ? 1 : section == 1 ? static_cast<int>(items.size()) : 0;
    }
    // Tries the reuse queue first and counts only the cells it has to create, so made stays put
    // when a reload can be served from old cells. The text is set on both paths, since a reused
    // cell still carries its former row's text.
    TableViewCellRef cellForRowAtIndexPath(TableView& table, IndexPath ip) override {
        std::string id = ip.section == 0 ? "HeaderCell" : "RecordCell";
        auto cell = table.dequeueReusableCell(id);
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, id);
            ++made;
        }
        cell->textLabel()->setText(ip.section == 0 ? "header" : items[static_cast<std::size_t>(ip.row)]);
        return cell;
    }
    // Returning nullopt leaves the row at the table's own height, which the tests expect to be 44
    // points.
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath ip) override {
        if (ip.section == 0) return 30.0;
        return std::nullopt;
    }
    // Deselects inside the callback, so after a tap the path is in selected while the table itself
    // reports no selection.
    void didSelectRowAtIndexPath(TableView& table, IndexPath ip) override {
        selected.push_back(ip);
        table.deselectRowAtIndexPath(ip, true);
    }
    std::vector<std::string> items;
    std::vector<IndexPath> selected;
    int made = 0;
    int rowQuestions = 0;
};

// A label without text counts as an empty string, so the result has one entry for each visible
// cell.
std::vector<std::string> texts(const TableView& table) {
    std::vector<std::string> out;
    for (const auto& cell : table.visibleCells()) out.push_back(cell->textLabel()->text().value_or(""));
    return out;
}

}  // namespace

using Scrolling = UiTest;

TEST_F(Scrolling, PagingComesToRestOnAPageAndTellsTheDelegate) {
    auto window = keyWindow();
    auto scroll = ScrollView::create(Rect(0, 0, 375, 667));
    scroll->setContentSize({4 * 375, 667});
    scroll->setPagingEnabled(true);
    scroll->setBounces(false);
    auto pages = ImageView::create(Rect(0, 0, 375, 667));
    scroll->addSubview(pages);
    window->addSubview(scroll);
    auto log = std::make_shared<RestLog>();
    scroll->setDelegate(log);

    // The free offset would be 250 of 375, or 0.67 of a page, which rounds to page 1. The next
    // scroll reaches 375 + 100 = 475, or 1.27 pages, and falls back to page 1.
    Input::scroll(scroll, {250, 0});  // past half a page: the next page
    EXPECT_EQ(scroll->contentOffset(), (Point{375, 0}));
    Input::scroll(scroll, {100, 0});  // less than half: back to the same page
    EXPECT_EQ(scroll->contentOffset(), (Point{375, 0}));
    Input::scroll(scroll, {-2000, 0});  // no bounces: held at the start
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    // The furthest offset is the content width less one page: 1500 - 375 = 1125.
    Input::scroll(scroll, {5000, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{3 * 375, 0}));
    // The scroll that fell back to its own page is reported too, hence 375 twice.
    EXPECT_EQ(log->offsets, (std::vector<Point>{{375, 0}, {375, 0}, {0, 0}, {1125, 0}}));

    // An animated change can be read back at once; the animation record holds the same target.
    scroll->setContentOffset({750, 0}, true);
    EXPECT_EQ(scroll->contentOffset(), (Point{750, 0}));
    EXPECT_EQ(std::get<Point>(Animation::recordsFor(scroll.get(), "contentOffset").back().to), (Point{750, 0}));

    scroll->setScrollEnabled(false);
    Input::scroll(scroll, {375, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{750, 0}));
}

TEST(PageControlPages, CurrentPageStaysInRange) {
    auto pages = PageControl::create();
    pages->setNumberOfPages(3);
    // Three pages have the indexes 0 to 2, so 3 is held at 2 and -1 at 0.
    for (auto [set, expect] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {-1, 0}}) {
        pages->setCurrentPage(set);
        EXPECT_EQ(pages->currentPage(), expect);
    }
}

class Tables : public UiTest {
protected:
    // The base set-up must run first: it resets the application, and the window made here has to
    // belong to the fresh state.
    void SetUp() override {
        UiTest::SetUp();
        window = keyWindow();
        table = TableView::create(Rect(0, 100, 375, 300));
        records = std::make_shared<Records>();
        table->setDataSource(records);
        table->setDelegate(records);
        window->addSubview(table);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Records> records;
};

TEST_F(Tables, HeaderSectionAndRowsFromTheDataSourceThenReload) {
    advance(0);  // the first layout pass loads the table
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());

    records->items = {"a", "b", "c"};
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(texts(*table), (std::vector<std::string>{"header", "a", "b", "c"}));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect(0, 30, 375, 44));
    EXPECT_EQ(table->contentSize().height, 30 + 3 * 44);
    // One header cell and three record cells. The shorter list below needs one of each kind and
    // finds both among these, so the count does not move.
    EXPECT_EQ(records->made, 4);

    // Reloading reuses the cells by identifier.
    records->items = {"d"};
    table->reloadData();
    EXPECT_EQ(texts(*table), (std::vector<std::string>{"header", "d"}));
    EXPECT_EQ(records->made, 4);

    records->items.clear();
    records->rowQuestions = 0;
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_EQ(records->rowQuestions, 0);
}

TEST_F(Tables, OnlyVisibleRowsHaveCells) {
    for (int i = 0; i < 20; ++i) records->items.push_back("r" + std::to_string(i));
    table->reloadData();
    // 300 points: the header (30) and 7 rows (44 each) reach into view.
    EXPECT_EQ(table->visibleCells().size(), 8u);
    // The content is 30 + 20 * 44 = 910 points high, so 440 is below the limit of 910 - 300 = 610
    // and is kept as it is. The view now spans 440 to 740, which rows 9 to 16 touch.
    Input::scroll(table, {0, 440});
    EXPECT_EQ(table->contentOffset(), (Point{0, 440}));
    // The header has left the view, and a row out of view has no cell to return.
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(table->cellForRowAtIndexPath({1, 10}));
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 10})->textLabel()->text(), "r10");
    // Eight record rows are now in view where there were seven, so one header and eight record
    // cells are the least that will do; the bound allows one more.
    EXPECT_LE(records->made, 10);
}

TEST_F(Tables, TapSelectsTheRowAndTellsTheDelegate) {
    records->items = {"a", "b"};
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({1, 1});
    ASSERT_TRUE(cell);
    Input::tap(cell);
    EXPECT_EQ(records->selected, (std::vector<IndexPath>{{1, 1}}));
    EXPECT_FALSE(table->indexPathForSelectedRow());  // the delegate deselected it
    // Selecting from code does not go through didSelectRowAtIndexPath, which would have deselected
    // the row again as it did after the tap.
    table->selectRowAtIndexPath(IndexPath{1, 0}, false);
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 0})->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 0}));
}

// Menu overrides only the row count and the cells and never sets a data source, so the controller
// must have made itself the source of its table. The three cells also show that one section is
// assumed when none is given.
TEST_F(Tables, TableViewControllerServesItsOwnTable) {
    struct Menu : TableViewController {
        int numberOfRowsInSection(TableView&, int) override { return 3; }
        TableViewCellRef cellForRowAtIndexPath(TableView&, IndexPath ip) override {
            auto cell = TableViewCell::create(TableViewCellStyle::Default, "PellTableViewSelectIdentifier");
            cell->textLabel()->setText("row" + std::to_string(ip.row));
            return cell;
        }
    };
    auto menu = std::make_shared<Menu>();
    window->setRootViewController(menu);
    advance(0);
    EXPECT_EQ(menu->tableView()->visibleCells().size(), 3u);
    EXPECT_EQ(menu->tableView()->separatorStyle(), TableViewCellSeparatorStyle::SingleLine);
}
