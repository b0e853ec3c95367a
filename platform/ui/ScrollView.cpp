/*
 * Scrolls by moving the origin of the bounds, which is the only record of the offset. The view's
 * own pan recognizer calls handlePan, which follows the finger from the offset where the drag
 * began, then settles on restingOffset and tells the delegate. Offset changes pass through
 * setContentOffset(Point), whose hook contentOffsetDidChange lets a subclass react at once.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"

namespace ui {

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) { return std::make_shared<ScrollView>(frame); }

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = PanGestureRecognizer::create([](GestureRecognizer& g) {
        // The view is taken from the recognizer, so the closure captures nothing: it neither keeps
        // the view alive nor holds a pointer that could dangle.
        if (auto self = std::dynamic_pointer_cast<ScrollView>(g.view()))
            self->handlePan(static_cast<PanGestureRecognizer&>(g));
    });
    pan_->setCancelsTouchesInView(true);
    addGestureRecognizer(pan_);
}

void ScrollView::setContentOffset(Point offset) {
    Rect b = bounds();
    // An unchanged offset does not reach the hook, which spares a table a pass over its rows.
    if (b.origin == offset) return;
    b.origin = offset;
    layer().setBounds(b);
    contentOffsetDidChange();
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    Point before = contentOffset();
    setContentOffset(offset);
    if (animated) {
        Animation::animate(0.3, [&] { Animation::record(*this, "contentOffset", before, offset); });
    }
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

Point ScrollView::maximumContentOffset() const {
    Size b = bounds().size;
    // Content 320x1000 in bounds 320x480 allows (0, 520).
    return {std::max(0.0, contentSize_.width - b.width), std::max(0.0, contentSize_.height - b.height)};
}

Point ScrollView::restingOffset(Point offset) const {
    Size b = bounds().size;
    Point max = maximumContentOffset();
    if (paging_) {
        // Rounds to the nearest page: at width 320, offset 500 is 1.56 pages and goes to 640. A
        // zero side is skipped, as it would be a divisor.
        if (b.width > 0) offset.x = std::round(offset.x / b.width) * b.width;
        if (b.height > 0) offset.y = std::round(offset.y / b.height) * b.height;
    }
    // Clamped after paging, so a partly filled last page rests at the content's edge: with width
    // 800 the 640 above becomes 480.
    return {std::clamp(offset.x, 0.0, max.x), std::clamp(offset.y, 0.0, max.y)};
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    // Holds the view to the end, as the hook or the delegate may drop its last owner.
    auto keep = weak_from_this().lock();
    switch (pan.state()) {
        case GestureState::Began:
            dragStartOffset_ = contentOffset();
            [[fallthrough]];
        case GestureState::Changed: {
            Point t = pan.translationInView(nullptr);
            Size b = bounds().size;
            Point offset = dragStartOffset_;
            // An axis whose content fits the bounds does not follow the finger.
            if (contentSize_.width > b.width) offset.x -= t.x;
            if (contentSize_.height > b.height) offset.y -= t.y;
            if (!bounces_) {
                Point max = maximumContentOffset();
                offset = {std::clamp(offset.x, 0.0, max.x), std::clamp(offset.y, 0.0, max.y)};
            }
            setContentOffset(offset);
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            Point rest = restingOffset(contentOffset());
            setContentOffset(rest, !(rest == contentOffset()));
            // Told after a cancelled drag too, and also when the offset was already at rest.
            if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
            break;
        }
        default:
            break;
    }
}

std::string ScrollView::renderAttributes() const {
    std::string out;
    if (!(contentSize_ == Size{})) out += " content=" + describe(contentSize_);
    if (!(contentOffset() == Point{})) out += " offset=" + describe(contentOffset());
    return out;
}

}  // namespace ui
