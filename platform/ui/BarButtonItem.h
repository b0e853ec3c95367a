// Bar button items: an item of a navigation bar, with a custom view or a title
// and a target-action; and the appearance proxy whose title text attributes
// apply to every item's title, per control state, application-wide.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace ui {

struct TextAttributes {
    std::optional<Color> foregroundColor;
    std::optional<Font> font;
    bool operator==(const TextAttributes&) const = default;
};

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;
    enum class Style { Plain, Bordered, Done };

    static std::shared_ptr<BarButtonItem> withCustomView(ViewRef view);
    // A titled item; `action` may be empty (an item that does nothing).
    static std::shared_ptr<BarButtonItem> withTitle(std::optional<std::string> title, Style style = Style::Plain,
                                                    Action action = {});

    const ViewRef& customView() const { return customView_; }
    void setCustomView(ViewRef view) { customView_ = std::move(view); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    Style style() const { return style_; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    // Run the action (a tap on the item's button on the bar).
    void trigger();

    // ---- the appearance proxy ------------------------------------------------
    // Title text attributes for every bar button item, by control state.
    static void setAppearanceTitleTextAttributes(const TextAttributes& attributes, unsigned state);
    static std::optional<TextAttributes> appearanceTitleTextAttributes(unsigned state);
    static void resetAppearance();

private:
    ViewRef customView_;
    std::optional<std::string> title_;
    Style style_ = Style::Plain;
    Action action_;
};

using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

}  // namespace ui
