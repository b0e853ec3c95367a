// The charge-record screen: the player's past charges, fetched from the SDK
// server page by page. Three tabs choose which records the server returns (an
// arrow springs under the chosen one); the list has a header row and one row
// per record (time, pay way, amount); an empty answer lays the shared
// empty-list placeholder over the table. A scene of the storyboard "PayShow",
// opened from the payment centre's menu; the back arrow returns there.
//
// Only the answer to the latest request is shown: an answer that arrives
// after another tab was chosen is dropped, so the list always belongs to the
// chosen tab.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "sdk/NetWoring/Model/OrderRecords.h"
#include "sdk/view/KVBASEVC.h"

class ChargeRecordController : public KVBASEVC, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // The scene's identifier in the storyboard "PayShow".
    static constexpr const char* kSceneIdentifier = "ChargeRecordController";
    // The tag of the empty-list placeholder inside the table.
    static constexpr int kDefaultViewTag = 1001;

    static std::shared_ptr<ChargeRecordController> create();
    // Registers the scene (tabs, arrow and table wired to this screen) in the
    // storyboard "PayShow" of the bundle at `bundlePath`.
    static void registerScene(const std::string& bundlePath);

    // The text of a record's pay type: "wx" WeChat, "zfb" Alipay, anything
    // else (also none) the platform currency.
    static std::string payTypeText(const std::optional<std::string>& payType);

    // The list of records, as both forms of the list (this screen and
    // KVTableViewVc) show it: two sections (the header row, then one row per
    // record) while there are records, none otherwise; every row 44 points
    // high. A record row's pay way is payTypeText of the record's pay type,
    // or, with `payTypeAsText` false, the pay type itself.
    using Records = std::vector<std::shared_ptr<OrderRecords>>;
    static constexpr double kRowHeight = 44.0;
    static int sectionsOfList(const std::optional<Records>& records);
    static int rowsOfList(const std::optional<Records>& records, int section);
    static ui::TableViewCellRef cellOfList(ui::TableView& table, ui::IndexPath indexPath,
                                           const std::optional<Records>& records, bool payTypeAsText);

    ChargeRecordController();

    // Back arrow, tab colours and the first request (left tab), bar title,
    // table without separators.
    void viewDidLoad() override;
    void setUpTableview();
    void setupBtn();
    void setUPNavBar();

    // The tabs: the sender is chosen (selected, no interaction), the others
    // freed; the arrow moves under it and its records are asked for. The
    // left tab sends status "1" page "1", the middle "1" "0", the right "0" "1".
    void leftBtnClick(ui::Button& sender);
    void centerBtnClick(ui::Button& sender);
    void rightBtnClick(ui::Button& sender);
    // Asks the server for the records of `status` and `page`; this request
    // replaces any still under way.
    void getdataArrayWithStatus(const std::optional<std::string>& status, const std::optional<std::string>& page);
    // A one-second spring (damping 0.5, velocity 1, linear) of the arrow's x.
    void moveArrowWithX(double x);
    // 1, 2, 3 press the left, middle, right tab; other values do nothing.
    void scrollChangeToIndex(long index);
    // The placeholder (tag 1001) leaves the table; a new one covers it.
    void removeDefultUI();
    void setUpDefultUI();

    // Table: the list of dataArray (sectionsOfList, rowsOfList, cellOfList).
    std::optional<int> numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellRef cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

    std::shared_ptr<ui::Button> leftBtn() const { return leftBtn_.lock(); }
    void setLeftBtn(const std::shared_ptr<ui::Button>& b) { leftBtn_ = b; }
    std::shared_ptr<ui::Button> centerBtn() const { return centerBtn_.lock(); }
    void setCenterBtn(const std::shared_ptr<ui::Button>& b) { centerBtn_ = b; }
    std::shared_ptr<ui::Button> rightBtn() const { return rightBtn_.lock(); }
    void setRightBtn(const std::shared_ptr<ui::Button>& b) { rightBtn_ = b; }
    std::shared_ptr<ui::ImageView> arrow() const { return arrow_.lock(); }
    void setArrow(const std::shared_ptr<ui::ImageView>& a) { arrow_ = a; }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& t) { tableView_ = t; }
    const std::optional<Records>& dataArray() const { return dataArray_; }
    void setDataArray(std::optional<Records> records) { dataArray_ = std::move(records); }

private:
    // Which tab a press chooses: k of the arrow's centre W * k / 6.
    void chooseTab(ui::Button& sender, int k, const char* status, const char* page);
    void onRecordsLoaded(const std::shared_ptr<OrderRecords>& records, unsigned long request);
    void onRecordsFailed(const std::optional<std::string>& message, unsigned long request);
    bool hasRecords() const { return dataArray_ && !dataArray_->empty(); }

    std::weak_ptr<ui::Button> leftBtn_;
    std::weak_ptr<ui::Button> centerBtn_;
    std::weak_ptr<ui::Button> rightBtn_;
    std::weak_ptr<ui::ImageView> arrow_;
    std::weak_ptr<ui::TableView> tableView_;
    std::optional<Records> dataArray_;
    // Counts the record requests sent; only the latest one's answer is shown.
    unsigned long latestRequest_ = 0;
};
