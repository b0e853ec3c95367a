// The table-view-controller form of the charge-record list: a plain table
// view controller, without tabs and without a request of its own, that lists
// the records of its dataArray as the charge-record screen does (a header row,
// then one row per record, every row 44 points high), except that a row shows
// the record's pay type as it came, not as a text. Nothing in the SDK opens
// it; whoever does fills dataArray.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/TableViewController.h"
#include "sdk/PaySDK/ChargeRecordController.h"

class KVTableViewVc : public ui::TableViewController {
public:
    using Records = ChargeRecordController::Records;

    static std::shared_ptr<KVTableViewVc> create();

    // The platform's loading, then a table without separators.
    void viewDidLoad() override;
    // Lays the empty-list placeholder over the table (its frame the table's
    // bounds, no tag); nothing in the SDK calls it.
    void setUpDefultUI();

    std::optional<int> numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellRef cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

    const std::optional<Records>& dataArray() const { return dataArray_; }
    void setDataArray(std::optional<Records> records) { dataArray_ = std::move(records); }

private:
    std::optional<Records> dataArray_;
};
