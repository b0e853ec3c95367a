/*
 * Shows charge records under three tabs, with one request path behind them all. A tab press,
 * whether by the user, by scrollChangeToIndex or by setupBtn on loading, ends in chooseTab, which
 * updates the tabs and arrow and sends a numbered request. The answer replaces dataArray_ and
 * reloads the table, which reads its sections, rows and cells from that list. The static list
 * functions take the records as an argument, so another controller can draw the same list. Views
 * are held weakly, so each use checks that they still exist.
 */
#include "sdk/PaySDK/ChargeRecordController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/KVPayAPI.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/PaySDK/HeaderCell.h"
#include "sdk/PaySDK/RecordCell.h"
#include "sdk/view/DefaultView.h"
#include "sdk/view/UIButton+FillColor.h"
#include "sdk/view/UIColor+QBExtention.h"
#include "sdk/view/UIView+Extension.h"

namespace {

constexpr const char* kStoryboard = "PayShow";
constexpr double kTabsTop = 64;
constexpr double kTabHeight = 40;
constexpr double kArrowWidth = 20;
constexpr double kArrowHeight = 8;

double screenWidth() { return ui::Screen::main().bounds().width(); }

// The scene: three tabs under the bar, the arrow under the left one, the
// table below.
ui::ViewRef buildScene(ChargeRecordController& screen) {
    const ui::Rect b = ui::Screen::main().bounds();
    auto root = ui::View::create(b);
    root->setBackgroundColor(ui::Color::whiteColor());

    auto me = std::static_pointer_cast<ChargeRecordController>(screen.shared_from_this());
    // The tab actions capture this weak pointer; a strong one would make the tabs in the screen's
    // own view tree keep the screen alive.
    std::weak_ptr<ChargeRecordController> weak = me;
    const double tabWidth = b.width() / 3;
    const char* titles[] = {"近期充值", "全部充值", "未完成"};
    // The order must match the titles above and the setters below, since one index picks a tab's
    // title, its handler and its outlet.
    void (ChargeRecordController::*actions[])(ui::Button&) = {
        &ChargeRecordController::leftBtnClick, &ChargeRecordController::centerBtnClick,
        &ChargeRecordController::rightBtnClick};
    std::shared_ptr<ui::Button> tabs[3];
    for (int i = 0; i < 3; ++i) {
        tabs[i] = ui::Button::create({tabWidth * i, kTabsTop, tabWidth, kTabHeight});
        tabs[i]->setTitle(std::string(titles[i]));
        tabs[i]->setTitleColor(ui::Color::blackColor());
        tabs[i]->setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
        auto action = actions[i];
        tabs[i]->addTarget(ui::ControlEventTouchUpInside, [weak, action](ui::Control& sender) {
            if (auto self = weak.lock()) ((*self).*action)(static_cast<ui::Button&>(sender));
        });
        root->addSubview(tabs[i]);
    }
    screen.setLeftBtn(tabs[0]);
    screen.setCenterBtn(tabs[1]);
    screen.setRightBtn(tabs[2]);

    // The arrow starts centred under the left tab, where chooseTab puts it for k = 1: on a
    // 360-point screen, 360 / 6 - 20 / 2 = 50.
    auto arrow = ui::ImageView::create(
        {b.width() / 6 - kArrowWidth / 2, kTabsTop + kTabHeight, kArrowWidth, kArrowHeight});
    auto arrowImage = ui::Image::filled(fromHexValue(0xC72F23), {kArrowWidth, kArrowHeight}, 1);
    if (arrowImage) arrowImage->setLabel("pay_record_arrow");
    arrow->setImage(arrowImage);
    root->addSubview(arrow);
    screen.setArrow(arrow);

    // The tabs span y 64 to 104 and the arrow 104 to 112, so the table starts at 112 and takes the
    // remaining height.
    const double tableTop = kTabsTop + kTabHeight + kArrowHeight;
    auto table = ui::TableView::create({0, tableTop, b.width(), b.height() - tableTop});
    // Each pointer shares ownership with `me` but points at the interface part of the screen, so
    // no second reference count is created for the same object.
    table->setDataSource(std::shared_ptr<ui::TableViewDataSource>(me, static_cast<ui::TableViewDataSource*>(&screen)));
    table->setDelegate(std::shared_ptr<ui::TableViewDelegate>(me, static_cast<ui::TableViewDelegate*>(&screen)));
    root->addSubview(table);
    screen.setTableView(table);
    return root;
}

}  // namespace

std::shared_ptr<ChargeRecordController> ChargeRecordController::create() {
    return std::make_shared<ChargeRecordController>();
}

ChargeRecordController::ChargeRecordController() = default;

void ChargeRecordController::registerScene(const std::string& bundlePath) {
    ui::Storyboard::registerControllerScene<ChargeRecordController>(bundlePath, kStoryboard, kSceneIdentifier,
                                                                    buildScene);
}

std::string ChargeRecordController::payTypeText(const std::optional<std::string>& payType) {
    // An empty optional compares unequal to both literals, so a record without a pay type falls
    // through to the last return.
    if (payType == "wx") return "微信";
    if (payType == "zfb") return "支付宝";
    return "平台币";
}

void ChargeRecordController::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    setupBtn();
    setUPNavBar();
    setUpTableview();
}

void ChargeRecordController::setupBtn() {
    const std::shared_ptr<ui::Button> tabs[] = {leftBtn(), centerBtn(), rightBtn()};
    for (const auto& tab : tabs)
        if (tab) setBackgroundColor(*tab, fromHexValue(0x0FFF7F66), ui::ControlStateNormal);
    for (const auto& tab : tabs)
        if (tab) setBackgroundColor(*tab, fromHexValue(0x00C72F23), ui::ControlStateSelected);
    if (auto left = leftBtn()) {
        left->setAdjustsImageWhenHighlighted(false);
        // Pressing the left tab in code sends the first request through the same path as a tap, so
        // selection, arrow and list start out in step. The tabs must already be set by the scene
        // builder.
        leftBtnClick(*left);
    }
}

void ChargeRecordController::setUPNavBar() {
    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(std::string("返回")));
    SetBarTitleViewWithTitle(std::string("充值记录"), ui::Image::named(getImagePath("pay_Title_icon.png")));
}

void ChargeRecordController::setUpTableview() {
    if (auto table = tableView()) table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

void ChargeRecordController::leftBtnClick(ui::Button& sender) { chooseTab(sender, 1, "1", "1"); }
void ChargeRecordController::centerBtnClick(ui::Button& sender) { chooseTab(sender, 3, "1", "0"); }
void ChargeRecordController::rightBtnClick(ui::Button& sender) { chooseTab(sender, 5, "0", "1"); }

// Tab centres lie at odd sixths of the screen width, hence k = 1, 3 or 5. On a 360-point screen
// with a 20-point arrow, k = 3 gives x = 360 * 3 / 6 - 10 = 170, centring the arrow at 180.
void ChargeRecordController::chooseTab(ui::Button& sender, int k, const char* status, const char* page) {
    for (const auto& tab : {leftBtn(), centerBtn(), rightBtn()}) {
        if (!tab) continue;
        // The sender is recognised by address, so it must be one of the three stored buttons. The
        // chosen tab stops taking touches, which keeps a second tap from repeating its request.
        const bool chosen = tab.get() == &sender;
        tab->setSelected(chosen);
        tab->setUserInteractionEnabled(!chosen);
    }
    const double arrowWidth = arrow() ? width(*arrow()) : 0;
    moveArrowWithX(screenWidth() * k / 6 - arrowWidth / 2);
    getdataArrayWithStatus(std::string(status), std::string(page));
}

void ChargeRecordController::getdataArrayWithStatus(const std::optional<std::string>& status,
                                                    const std::optional<std::string>& page) {
    // Each request carries its own number into both callbacks. If the left tab sent request 1 and
    // the middle tab then sent 2, an answer numbered 1 no longer equals latestRequest_ and is
    // ignored.
    const unsigned long request = ++latestRequest_;
    auto self = std::static_pointer_cast<ChargeRecordController>(shared_from_this());
    payRecordsWithStatus(
        status, page, [self, request](std::shared_ptr<OrderRecords> r) { self->onRecordsLoaded(r, request); },
        [self, request](const std::optional<std::string>& message) { self->onRecordsFailed(message, request); });
}

void ChargeRecordController::onRecordsLoaded(const std::shared_ptr<OrderRecords>& records, unsigned long request) {
    if (request != latestRequest_) return;  // another tab was chosen meanwhile
    // A null answer clears the list just as one without a record array does, and both lead to the
    // placeholder below.
    dataArray_ = records ? records->dataArray() : std::nullopt;
    // The old placeholder goes before a new one may be added, so repeated empty answers don't
    // stack several over the table.
    removeDefultUI();
    auto table = tableView();
    if (table) table->reloadData();
    if (!hasRecords()) setUpDefultUI();
}

void ChargeRecordController::onRecordsFailed(const std::optional<std::string>& message, unsigned long request) {
    // A late failure of a replaced request is dropped silently, so no notice appears for a tab the
    // user has left.
    if (request != latestRequest_) return;
    KVAlerterView::sharedInstance()->showWithTitle(message);
}

void ChargeRecordController::moveArrowWithX(double x) {
    auto marker = arrow();
    if (!marker) return;
    // The new x is set inside the animation callback, which is what makes the arrow spring to its
    // place instead of jumping.
    ui::Animation::animateWithSpring(1.0, 0, 0.5, 1.0, ui::AnimationOptionCurveLinear,
                                     [&] { setX(*marker, x); });
}

void ChargeRecordController::scrollChangeToIndex(long index) {
    std::shared_ptr<ui::Button> tab;
    // Positions count from 1. Going through the click handlers keeps the tab state, arrow and
    // request together.
    switch (index) {
    case 1: tab = leftBtn(); if (tab) leftBtnClick(*tab); break;
    case 2: tab = centerBtn(); if (tab) centerBtnClick(*tab); break;
    case 3: tab = rightBtn(); if (tab) rightBtnClick(*tab); break;
    default: break;
    }
}

void ChargeRecordController::removeDefultUI() {
    auto table = tableView();
    if (!table) return;
    if (auto placeholder = table->viewWithTag(kDefaultViewTag)) placeholder->removeFromSuperview();
}

void ChargeRecordController::setUpDefultUI() {
    auto table = tableView();
    auto placeholder = DefaultView::defaultView();
    if (!table || !placeholder) return;
    // removeDefultUI finds the placeholder by this tag alone; without it the view would stay over
    // a later, filled list.
    placeholder->setTag(kDefaultViewTag);
    placeholder->setFrame(table->bounds());
    table->addSubview(placeholder);
}

int ChargeRecordController::sectionsOfList(const std::optional<Records>& records) {
    // No sections for a missing or empty list means the header row disappears too. Three records
    // give two sections with one and three rows.
    return records && !records->empty() ? 2 : 0;
}

int ChargeRecordController::rowsOfList(const std::optional<Records>& records, int section) {
    // The header row is counted even without records; it stays hidden then because sectionsOfList
    // reports no sections.
    if (section == 0) return 1;
    if (section == 1 && records) return static_cast<int>(records->size());
    return 0;
}

ui::TableViewCellRef ChargeRecordController::cellOfList(ui::TableView& table, ui::IndexPath indexPath,
                                                        const std::optional<Records>& records, bool payTypeAsText) {
    if (indexPath.section == 0) {
        if (auto reused = table.dequeueReusableCell(HeaderCell::kIdentifier)) return reused;
        return HeaderCell::headerCell();
    }
    // The cast gives null both when nothing can be reused and when the reused cell has another
    // type; either way a new cell is made.
    std::shared_ptr<RecordCell> cell = std::dynamic_pointer_cast<RecordCell>(table.dequeueReusableCell(RecordCell::kIdentifier));
    if (!cell) cell = RecordCell::recordCell();
    // The negative test must come before the cast to size_t, where -1 would turn into a huge
    // index. A row outside the list, or a null record, still yields a cell, since the table needs
    // one.
    if (!records || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= records->size()) return cell;
    const auto& item = (*records)[static_cast<std::size_t>(indexPath.row)];
    if (!item) return cell;
    if (auto l = cell->timeLB()) l->setText(item->creatTime());
    // Both branches need the same optional type, so the translated text is wrapped explicitly. A
    // record of type "wx" shows 微信 with the flag set and "wx" without it.
    if (auto l = cell->wayLB()) l->setText(payTypeAsText ? std::optional<std::string>(payTypeText(item->Paytype()))
                                                          : item->Paytype());
    if (auto l = cell->moneyLB()) l->setText(item->amount());
    return cell;
}

std::optional<int> ChargeRecordController::numberOfSectionsInTableView(ui::TableView&) {
    return sectionsOfList(dataArray_);
}

int ChargeRecordController::numberOfRowsInSection(ui::TableView&, int section) {
    return rowsOfList(dataArray_, section);
}

ui::TableViewCellRef ChargeRecordController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    // Passing true selects the translated pay type.
    return cellOfList(table, indexPath, dataArray_, true);
}

std::optional<double> ChargeRecordController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    return kRowHeight;
}
