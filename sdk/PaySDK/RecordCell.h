// One row of the charge-record list: the time, the pay way and the amount of a
// record. Its content is the nib "RecordCell" of the SDK bundle.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class RecordCell : public ui::TableViewCell {
public:
    // The reuse identifier of the record rows.
    static constexpr const char* kIdentifier = "RecordCell";

    // A new cell from the nib "RecordCell" of the SDK bundle (getBundlePath):
    // its last top-level object. Without the nib, a cell without labels.
    static std::shared_ptr<RecordCell> recordCell();

    // Makes the nib "RecordCell" known for the bundle at `bundlePath`.
    static void registerNib(const std::string& bundlePath);

    // The frames of the three columns (time, pay way, amount) of a row of the
    // given width; the header row uses the same columns.
    static std::array<ui::Rect, 3> columnFrames(double width);

    RecordCell();

    std::shared_ptr<ui::Label> timeLB() const { return timeLB_.lock(); }
    void setTimeLB(const std::shared_ptr<ui::Label>& label) { timeLB_ = label; }
    std::shared_ptr<ui::Label> wayLB() const { return wayLB_.lock(); }
    void setWayLB(const std::shared_ptr<ui::Label>& label) { wayLB_ = label; }
    std::shared_ptr<ui::Label> moneyLB() const { return moneyLB_.lock(); }
    void setMoneyLB(const std::shared_ptr<ui::Label>& label) { moneyLB_ = label; }

    std::string typeName() const override { return "RecordCell"; }

private:
    std::weak_ptr<ui::Label> timeLB_;
    std::weak_ptr<ui::Label> wayLB_;
    std::weak_ptr<ui::Label> moneyLB_;
};
