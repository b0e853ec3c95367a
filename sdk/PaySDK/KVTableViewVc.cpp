/*
 * Lists records handed in through dataArray, leaving sections, rows, cells and height to
 * ChargeRecordController's static functions. A change to those functions therefore changes both
 * lists.
 */
#include "sdk/PaySDK/KVTableViewVc.h"

#include "sdk/view/DefaultView.h"

std::shared_ptr<KVTableViewVc> KVTableViewVc::create() { return std::make_shared<KVTableViewVc>(); }

void KVTableViewVc::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (auto table = tableView()) table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

void KVTableViewVc::setUpDefultUI() {
    auto table = tableView();
    // The placeholder is added only when both it and the table exist. It carries no tag here, so
    // it can't be looked up by ChargeRecordController's kDefaultViewTag.
    auto placeholder = DefaultView::defaultView();
    if (!table || !placeholder) return;
    placeholder->setFrame(table->bounds());
    table->addSubview(placeholder);
}

std::optional<int> KVTableViewVc::numberOfSectionsInTableView(ui::TableView&) {
    return ChargeRecordController::sectionsOfList(dataArray_);
}

int KVTableViewVc::numberOfRowsInSection(ui::TableView&, int section) {
    return ChargeRecordController::rowsOfList(dataArray_, section);
}

ui::TableViewCellRef KVTableViewVc::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    // False keeps the raw pay type, so "zfb" is shown as "zfb" and not as 支付宝.
    return ChargeRecordController::cellOfList(table, indexPath, dataArray_, false);
}

std::optional<double> KVTableViewVc::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    return ChargeRecordController::kRowHeight;
}
