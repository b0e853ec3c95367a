/*
 * Lays a bezel with an optional indicator and a label over a host view. Changing the indicator or
 * the square flag only asks for layout; layoutSubviews then works out every frame from the content
 * sizes. Both ways of going away, at once or after a delay, end in hide, which also clears the
 * pending timer.
 */
#include "sdk/view/KVProgressHUD.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "sdk/NetWoring/NSString+URLEncode.h"

namespace {

constexpr double kMargin = 20;     // between the bezel's edge and its content
constexpr double kSpacing = 4;     // between the indicator and the label
constexpr double kCornerRadius = 5;

ui::ViewRef imageIndicator(const std::string& name) {
    return ui::ImageView::create(ui::Image::named(getImagePath(name)));
}

}  // namespace

std::shared_ptr<KVProgressHUD> KVProgressHUD::create(const ui::View& view) {
    return std::make_shared<KVProgressHUD>(view.bounds());
}

KVProgressHUD::KVProgressHUD(const ui::Rect& frame)
    : ui::View(frame), bezel_(ui::View::create()), label_(ui::Label::create()) {
    bezel_->layer().setCornerRadius(kCornerRadius);
    bezel_->setClipsToBounds(true);
    label_->setFont(ui::Font::boldSystemFont(16));
    label_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(bezel_);
    bezel_->addSubview(label_);
    // Without this call the colours would stay unset until the first setStyle.
    applyStyle();
}

ui::ViewRef KVProgressHUD::successIndicator() { return imageIndicator("HUD_success"); }

ui::ViewRef KVProgressHUD::errorIndicator() { return imageIndicator("HUD_error"); }

void KVProgressHUD::setStyle(Style style) {
    style_ = style;
    applyStyle();
}

void KVProgressHUD::applyStyle() {
    const bool dark = style_ == Style::Dark;
    bezel_->setBackgroundColor(dark ? ui::Color::withWhite(0, 0.8) : ui::Color::withWhite(0.8, 0.6));
    label_->setTextColor(dark ? ui::Color::whiteColor() : ui::Color::withWhite(0, 0.7));
}

void KVProgressHUD::setIndicatorView(ui::ViewRef indicator) {
    // The old indicator must leave the bezel before the pointer is replaced, or it would stay
    // visible with nothing left to remove it by.
    if (indicator_) indicator_->removeFromSuperview();
    indicator_ = std::move(indicator);
    if (indicator_) bezel_->addSubview(indicator_);
    setNeedsLayout();
}

void KVProgressHUD::setSquare(bool square) {
    square_ = square;
    setNeedsLayout();
}

void KVProgressHUD::showInView(const ui::ViewRef& view) {
    if (!view) return;
    // The HUD keeps the frame it got at creation, so it covers the host only if the host's bounds
    // still match those passed to create.
    view->addSubview(shared_from_this());
    setNeedsLayout();
    layoutIfNeeded();
}

void KVProgressHUD::hide() {
    // Cancelling here keeps an old timer from removing a HUD that was hidden early and then shown
    // again.
    if (dismissal_) dismissal_->cancel();
    dismissal_.reset();
    removeFromSuperview();
}

void KVProgressHUD::dismissAfterDelay(double delay) {
    // A new delay replaces the pending one, so the last call decides.
    if (dismissal_) dismissal_->cancel();
    // shared_from_this needs a HUD owned by a shared_ptr, as create makes it. If the HUD is gone
    // when the timer fires, lock() gives null and nothing happens.
    std::weak_ptr<ui::View> weak = shared_from_this();
    dismissal_ = foundation::RunLoop::main().postDelayed(delay, [weak] {
        if (auto self = std::static_pointer_cast<KVProgressHUD>(weak.lock())) self->hide();
    });
}

void KVProgressHUD::layoutSubviews() {
    const bool hasText = label_->text() && !label_->text()->empty();
    label_->setHidden(!hasText);

    ui::Size indicatorSize = indicator_ ? indicator_->frame().size : ui::Size{};
    ui::Size labelSize = hasText ? label_->sizeThatFits({}) : ui::Size{};
    double contentWidth = std::max(indicatorSize.width, labelSize.width);
    double contentHeight = indicatorSize.height + labelSize.height;
    // The gap counts only when there are two things to keep apart.
    if (indicator_ && hasText) contentHeight += kSpacing;

    double width = contentWidth + 2 * kMargin;
    double height = contentHeight + 2 * kMargin;
    // Example: a 28 x 28 indicator over a 60 x 20 label gives content of 60 x 52, so 100 x 92 with
    // margins and 100 x 100 when square. The indicator's top is then (100 - 52) / 2 = 24 and the
    // label's 24 + 28 + 4 = 56.
    if (square_) width = height = std::max(width, height);

    ui::Rect b = bounds();
    bezel_->setFrame({b.midX() - width / 2, b.midY() - height / 2, width, height});
    double top = (height - contentHeight) / 2;
    if (indicator_) {
        indicator_->setFrame({(width - indicatorSize.width) / 2, top, indicatorSize.width, indicatorSize.height});
        top += indicatorSize.height + kSpacing;
    }
    if (hasText) label_->setFrame({(width - labelSize.width) / 2, top, labelSize.width, labelSize.height});
}

std::string KVProgressHUD::renderAttributes() const {
    std::string out = style_ == Style::Dark ? " dark" : " light";
    if (square_) out += " square";
    return out;
}
