// The three-page first-run guide: full-screen pages in a paging scroll view
// with one empty page after them, a page indicator that stays in place, and an
// arrow on the last page. The arrow slides the guide out to the left; a
// scroll that comes to rest on the empty page ends it at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class hDisplayView;

class hDisplayViewDelegate {
public:
    virtual ~hDisplayViewDelegate() = default;
    // The guide is done.
    virtual void hDisplayViewGuideComple(const std::shared_ptr<hDisplayView>& view) = 0;
};

class hDisplayView : public ui::View, public ui::ScrollViewDelegate {
public:
    // Seconds of the arrow's slide.
    static constexpr double kSlideDuration = 0.6;

    // The guide with its pages, arrow and page indicator (initWithFrame:).
    static std::shared_ptr<hDisplayView> create(const ui::Rect& frame);
    explicit hDisplayView(const ui::Rect& frame);

    std::shared_ptr<hDisplayViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<hDisplayViewDelegate>& delegate) { delegate_ = delegate; }

    const std::vector<std::string>& imageArray() const { return imageArray_; }
    std::shared_ptr<ui::ScrollView> bigScrollView() const { return bigScrollView_; }
    std::shared_ptr<ui::PageControl> pageControl() const { return pageControl_; }

    // The end of a scroll of the pages: the indicator follows, the content
    // settles on a page, and resting on the empty page ends the guide.
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    // The arrow: slide out to the left, then leave and end the guide.
    void arrowClick();

    std::string typeName() const override { return "hDisplayView"; }

private:
    void build();
    // Tells the delegate that the guide is done, once: the slide and a scroll
    // onto the empty page during it would otherwise both end it.
    void finish();

    std::vector<std::string> imageArray_{"welcome_one", "welcome_next", "welcome_final"};
    std::shared_ptr<ui::ScrollView> bigScrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::weak_ptr<hDisplayViewDelegate> delegate_;
    bool finished_ = false;
};
