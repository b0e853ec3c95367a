// Table cells whose content is a nib of the SDK bundle.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Nib.h"
#include "sdk/NetWoring/NSString+URLEncode.h"

// The last top-level object of the nib `name` of the SDK bundle
// (getBundlePath) when it is a Cell; else a new, empty Cell.
template <typename Cell>
std::shared_ptr<Cell> cellFromSDKNib(const std::string& name) {
    auto views = ui::Nib::load(name, foundation::Bundle::withPath(getBundlePath()));
    if (!views.empty())
        if (auto cell = std::dynamic_pointer_cast<Cell>(views.back())) return cell;
    return std::make_shared<Cell>();
}
