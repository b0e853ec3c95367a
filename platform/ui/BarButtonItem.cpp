/*
 * Builds bar items that carry either a custom view or a title with an action, and keeps the title
 * attributes shared by all items in one process-wide map keyed by control state.
 */
#include "platform/ui/BarButtonItem.h"

namespace ui {

namespace {
std::map<unsigned, TextAttributes>& appearance() {
    static std::map<unsigned, TextAttributes> attributes;
    return attributes;
}
}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(ViewRef view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::optional<std::string> title, Style style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

void BarButtonItem::trigger() {
    // Keeps the item alive if its action drops the last other reference, and requires a shared_ptr
    // owner. The action is copied so that it may call setAction.
    auto keep = shared_from_this();
    if (auto action = action_) action(*this);
}

void BarButtonItem::setAppearanceTitleTextAttributes(const TextAttributes& attributes, unsigned state) {
    appearance()[state] = attributes;
}

// Matches the exact state only, with no fallback to another.
std::optional<TextAttributes> BarButtonItem::appearanceTitleTextAttributes(unsigned state) {
    auto it = appearance().find(state);
    if (it == appearance().end()) return std::nullopt;
    return it->second;
}

void BarButtonItem::resetAppearance() { appearance().clear(); }

}  // namespace ui
