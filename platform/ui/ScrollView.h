// A scroll view: content of `contentSize` seen through the bounds, whose origin
// is the content offset. A finger drags the content (through the view's own
// pan recognizer); when it lifts, the content comes to rest at once: on the
// nearest page with paging, within the content without bounces, and the
// delegate is told that scrolling ended (scrollViewDidEndDecelerating).
#pragma once

#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The content came to rest after a drag.
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
};

class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> create(const Rect& frame = {});
    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated: the offset is set at once and the change recorded as an
    // animation of "contentOffset" over 0.3 s.
    void setContentOffset(Point offset, bool animated);
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool paging) { paging_ = paging; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }

    // The largest offset the content allows (never negative).
    Point maximumContentOffset() const;
    // Where the content comes to rest from `offset` (paging and clamping).
    Point restingOffset(Point offset) const;

    std::string typeName() const override { return "ScrollView"; }
    std::string renderAttributes() const override;

protected:
    // Called after the content offset changed.
    virtual void contentOffsetDidChange() {}

private:
    void handlePan(PanGestureRecognizer& pan);
    Size contentSize_;
    bool paging_ = false;
    bool bounces_ = true;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool scrollEnabled_ = true;
    Point dragStartOffset_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
};

}  // namespace ui
