// The navigation bar: shows the top navigation item. Its subviews are the
// item's views: the left item's view (the left bar item, else a back button
// when there is a controller below), the title view (or a title label) centred
// on the bar, and the right item's view. Items with a custom view show that
// view; titled items show a button with the title.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace ui {

constexpr double NavigationBarHeight = 44;
constexpr double StatusBarHeight = 20;

class NavigationBar : public View {
public:
    static std::shared_ptr<NavigationBar> create();
    NavigationBar();

    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color) { barTintColor_ = color; }

    // Show `item` on top, with `backItem` (the item below it, or null) giving
    // the back button. `onBack` is what the back button does.
    void showItem(const std::shared_ptr<NavigationItem>& item, const std::shared_ptr<NavigationItem>& backItem,
                  std::function<void()> onBack);
    std::shared_ptr<NavigationItem> topItem() const { return top_.lock(); }
    // Rebuild the subviews from the shown items.
    void rebuild();

    void layoutSubviews() override;
    std::string typeName() const override { return "NavigationBar"; }
    std::string renderAttributes() const override;

private:
    std::optional<Color> tintColor_;
    std::optional<Color> barTintColor_;
    std::weak_ptr<NavigationItem> top_;
    std::weak_ptr<NavigationItem> back_;
    std::function<void()> onBack_;
    ViewRef leftView_;
    ViewRef titleView_;
    ViewRef rightView_;
};

}  // namespace ui
