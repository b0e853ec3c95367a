/*
 * Supplies the title row of the record list from a nib built in code. registerNib stores a factory
 * under the reuse identifier, and headerCell asks for a cell by that same name, so registration
 * has to come first for the titles to appear.
 */
#include "sdk/PaySDK/HeaderCell.h"

#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "sdk/PaySDK/UITableViewCell+Nib.h"
#include "sdk/PaySDK/RecordCell.h"

HeaderCell::HeaderCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kIdentifier)) {}

std::shared_ptr<HeaderCell> HeaderCell::headerCell() { return cellFromSDKNib<HeaderCell>(kIdentifier); }

void HeaderCell::registerNib(const std::string& bundlePath) {
    ui::Nib::registerNib(bundlePath, kIdentifier, [] {
        auto cell = std::make_shared<HeaderCell>();
        cell->setFrame({0, 0, ui::Screen::main().bounds().width(), 44});
        const char* titles[] = {"充值时间", "充值方式", "充值金额"};
        // The titles take their frames from RecordCell, so they stay aligned with the record
        // columns when that layout changes.
        auto columns = RecordCell::columnFrames(cell->bounds().width());
        for (int i = 0; i < 3; ++i) {
            auto label = ui::Label::create(columns[i]);
            label->setText(std::string(titles[i]));
            label->setFont(ui::Font::boldSystemFont(14));
            label->setTextAlignment(ui::TextAlignment::Center);
            cell->contentView()->addSubview(label);
        }
        return std::vector<ui::ViewRef>{cell};
    });
}
