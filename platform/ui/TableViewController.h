// A table view controller: a controller whose view is a table view that it
// serves as data source and delegate.
#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    TableViewController() = default;
    std::shared_ptr<TableView> tableView();
    void loadView() override;

    int numberOfRowsInSection(TableView&, int) override { return 0; }
    TableViewCellRef cellForRowAtIndexPath(TableView&, IndexPath) override { return nullptr; }
};

}  // namespace ui
