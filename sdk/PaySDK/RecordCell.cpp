/*
 * Builds the rows of a three-column list. registerNib stores a builder that creates a cell, places
 * three labels by columnFrames and hands them to the cell; recordCell loads by the same
 * identifier, so registration has to come first for it to get labels.
 */
#include "sdk/PaySDK/RecordCell.h"

#include <vector>

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "sdk/PaySDK/UITableViewCell+Nib.h"

RecordCell::RecordCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kIdentifier)) {}

std::shared_ptr<RecordCell> RecordCell::recordCell() { return cellFromSDKNib<RecordCell>(kIdentifier); }

std::array<ui::Rect, 3> RecordCell::columnFrames(double width) {
    // The time is the widest column; pay way and amount share the rest.
    const double time = width * 0.44;
    // For a width of 400 the time column takes 176 and the other two 112 each, which fills the
    // row.
    const double rest = (width - time) / 2;
    return {ui::Rect{0, 0, time, 44}, ui::Rect{time, 0, rest, 44}, ui::Rect{time + rest, 0, rest, 44}};
}

void RecordCell::registerNib(const std::string& bundlePath) {
    ui::Nib::registerNib(bundlePath, kIdentifier, [] {
        auto cell = std::make_shared<RecordCell>();
        cell->setFrame({0, 0, ui::Screen::main().bounds().width(), 44});
        auto columns = columnFrames(cell->bounds().width());
        std::shared_ptr<ui::Label> labels[3];
        for (int i = 0; i < 3; ++i) {
            labels[i] = ui::Label::create(columns[i]);
            labels[i]->setFont(ui::Font::systemFont(13));
            labels[i]->setTextAlignment(ui::TextAlignment::Center);
            // The cell's label setters store weak pointers, so the labels need the view tree to
            // outlive this local array.
            cell->contentView()->addSubview(labels[i]);
        }
        cell->setTimeLB(labels[0]);
        cell->setWayLB(labels[1]);
        cell->setMoneyLB(labels[2]);
        return std::vector<ui::ViewRef>{cell};
    });
}
