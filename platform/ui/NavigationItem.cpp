/*
 * Each setter stores its value and then calls changed, so the handler reads the new state;
 * assigning an equal value notifies too.
 */
#include "platform/ui/NavigationItem.h"

namespace ui {

void NavigationItem::changed() {
    // Runs a copy, because the handler may call setChangeHandler and replace the stored function
    // while it is running.
    if (auto handler = onChange_) handler();
}

void NavigationItem::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    changed();
}
void NavigationItem::setTitleView(ViewRef view) {
    titleView_ = std::move(view);
    changed();
}
void NavigationItem::setLeftBarButtonItem(BarButtonItemRef item) {
    left_ = std::move(item);
    changed();
}
void NavigationItem::setRightBarButtonItem(BarButtonItemRef item) {
    right_ = std::move(item);
    changed();
}
void NavigationItem::setBackBarButtonItem(BarButtonItemRef item) {
    back_ = std::move(item);
    changed();
}
void NavigationItem::setHidesBackButton(bool hides) {
    hidesBack_ = hides;
    changed();
}

}  // namespace ui
