// The header row of the charge-record list: the column titles over the time,
// pay-way and amount columns of the record rows. Its content is the nib
// "HeaderCell" of the SDK bundle.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableView.h"

class HeaderCell : public ui::TableViewCell {
public:
    // The reuse identifier of the header row.
    static constexpr const char* kIdentifier = "HeaderCell";

    // A new cell from the nib "HeaderCell" of the SDK bundle (getBundlePath):
    // its last top-level object. Without the nib, an empty header cell.
    static std::shared_ptr<HeaderCell> headerCell();

    // Makes the nib "HeaderCell" known for the bundle at `bundlePath`.
    static void registerNib(const std::string& bundlePath);

    HeaderCell();
    std::string typeName() const override { return "HeaderCell"; }
};
