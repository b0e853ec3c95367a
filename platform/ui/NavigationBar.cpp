/*
 * Turns a navigation item into at most three subviews and places them on the bar. showItem keeps
 * the items weakly, installs a change handler on the top item and calls rebuild, which drops the
 * old views, makes new ones and ends in layoutSubviews. Later edits to the top item come back
 * through that handler, while edits to the back item show only at the next rebuild.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {
constexpr double kItemMargin = 8;

ViewRef viewForItem(const BarButtonItemRef& item, const std::optional<Color>& tint) {
    if (!item) return nullptr;
    if (item->customView()) return item->customView();
    auto button = Button::create();
    button->setTitle(item->title());
    auto attributes = BarButtonItem::appearanceTitleTextAttributes(ControlStateNormal);
    std::optional<Color> color = attributes ? attributes->foregroundColor : std::nullopt;
    // The appearance colour wins over the bar's tint, which is read at build time, so a later tint
    // change needs another rebuild to reach the button.
    button->setTitleColor(color ? color : tint);
    if (attributes && attributes->font) button->titleLabel().setFont(*attributes->font);
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(ControlEventTouchUpInside, [weak](Control&) {
        if (auto i = weak.lock()) i->trigger();
    });
    button->sizeToFit();
    return button;
}
}  // namespace

std::shared_ptr<NavigationBar> NavigationBar::create() { return std::make_shared<NavigationBar>(); }

NavigationBar::NavigationBar()
    : View(Rect(0, StatusBarHeight, Screen::main().bounds().size.width, NavigationBarHeight)) {}

void NavigationBar::showItem(const std::shared_ptr<NavigationItem>& item, const std::shared_ptr<NavigationItem>& backItem,
                             std::function<void()> onBack) {
    // The previous item can live on further down a stack, so its handler is cleared; otherwise
    // editing it would keep rebuilding this bar.
    if (auto old = top_.lock(); old && old != item) old->setChangeHandler({});
    top_ = item;
    back_ = backItem;
    onBack_ = std::move(onBack);
    if (item) {
        std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
        item->setChangeHandler([weak] {
            if (auto bar = weak.lock()) bar->rebuild();
        });
    }
    rebuild();
}

void NavigationBar::rebuild() {
    // Holds the bar alive until the end, since detaching views or laying out could release its
    // last outside owner.
    auto keep = weak_from_this().lock();
    for (auto* v : {&leftView_, &titleView_, &rightView_}) {
        // A custom view may have moved to another parent since the last rebuild, and must then not
        // be pulled out of it.
        if (*v && (*v)->superview().get() == this) (*v)->removeFromSuperview();
        v->reset();
    }
    auto item = top_.lock();
    if (!item) return;
    auto back = back_.lock();
    if (item->leftBarButtonItem()) {
        leftView_ = viewForItem(item->leftBarButtonItem(), tintColor_);
    } else if (back && !item->hidesBackButton()) {
        // A back bar item, when set, decides the title alone, without falling back to the title of
        // the item below.
        std::optional<std::string> title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        auto button = Button::create();
        button->setTitle(title.value_or("Back"));
        auto attributes = BarButtonItem::appearanceTitleTextAttributes(ControlStateNormal);
        std::optional<Color> color = attributes ? attributes->foregroundColor : std::nullopt;
        button->setTitleColor(color ? color : tintColor_);
        // The button gets its own copy, because a tap that pops leads to showItem, which assigns
        // onBack_ again.
        auto onBack = onBack_;
        button->addTarget(ControlEventTouchUpInside, [onBack](Control&) {
            if (onBack) onBack();
        });
        button->sizeToFit();
        leftView_ = button;
    }
    if (item->titleView()) {
        titleView_ = item->titleView();
    } else if (item->title()) {
        auto label = Label::create();
        label->setText(item->title());
        label->setFont(Font::boldSystemFont(17));
        label->setTextAlignment(TextAlignment::Center);
        label->sizeToFit();
        titleView_ = label;
    }
    rightView_ = viewForItem(item->rightBarButtonItem(), tintColor_);
    for (auto* v : {&leftView_, &titleView_, &rightView_})
        if (*v) addSubview(*v);
    layoutSubviews();
}

void NavigationBar::layoutSubviews() {
    double w = bounds().size.width, h = bounds().size.height;
    auto place = [&](const ViewRef& v, double x) {
        if (!v || v->superview().get() != this) return;
        Size s = v->bounds().size;
        v->setFrame(Rect(x, (h - s.height) / 2, s.width, s.height));
    };
    place(leftView_, kItemMargin);
    // On a bar 320 wide and 44 high, a right view of 50 by 30 lands at x = 320 - 8 - 50 = 262, y =
    // (44 - 30) / 2 = 7. The title centres on the whole bar at (160, 22), whatever the side
    // widths.
    if (rightView_) place(rightView_, w - kItemMargin - rightView_->bounds().size.width);
    if (titleView_ && titleView_->superview().get() == this) titleView_->setCenter(Point{w / 2, h / 2});
}

std::string NavigationBar::renderAttributes() const {
    std::string out;
    if (barTintColor_) out += " barTint=" + barTintColor_->description();
    if (tintColor_) out += " tint=" + tintColor_->description();
    return out;
}

}  // namespace ui
