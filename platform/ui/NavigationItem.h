// A navigation item: what a view controller shows on a navigation bar while it
// is on top (title or title view, left and right items) and the back item that
// controllers pushed after it show.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationItem {
public:
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const ViewRef& titleView() const { return titleView_; }
    void setTitleView(ViewRef view);
    const BarButtonItemRef& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(BarButtonItemRef item);
    const BarButtonItemRef& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(BarButtonItemRef item);
    const BarButtonItemRef& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(BarButtonItemRef item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides);

    // Told after every change (the navigation bar showing the item rebuilds).
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void changed();
    std::optional<std::string> title_;
    ViewRef titleView_;
    BarButtonItemRef left_;
    BarButtonItemRef right_;
    BarButtonItemRef back_;
    bool hidesBack_ = false;
    std::function<void()> onChange_;
};

}  // namespace ui
