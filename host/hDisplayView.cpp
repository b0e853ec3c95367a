/*
 * Builds a horizontally paged guide from the image names and reports to its delegate when the user
 * leaves it. create() constructs the view and then runs build(), which lays out the pages, the
 * arrow and the page control. Two paths end the guide from there: a scroll that settles past the
 * last image, and a tap on the arrow, which runs a slide first. Both go through finish(), where
 * finished_ lets just the first one through.
 */
#include "host/hDisplayView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

std::shared_ptr<hDisplayView> hDisplayView::create(const ui::Rect& frame) {
    // build() cannot run in the constructor: it calls shared_from_this(), which needs a shared_ptr
    // that already owns the object.
    auto view = std::make_shared<hDisplayView>(frame);
    view->build();
    return view;
}

hDisplayView::hDisplayView(const ui::Rect& frame) : ui::View(frame) {}

void hDisplayView::build() {
    const ui::Rect screen = ui::Screen::main().bounds();
    const double W = screen.width(), H = screen.height();
    const double n = static_cast<double>(imageArray_.size());

    bigScrollView_ = ui::ScrollView::create(ui::Rect(0, 0, W, H));
    // With three images and W = 375 the content is 1500 wide, so the furthest page starts at
    // offset 1125.
    bigScrollView_->setContentSize(ui::Size{(n + 1) * W, H});
    bigScrollView_->setPagingEnabled(true);
    bigScrollView_->setBounces(false);
    bigScrollView_->setShowsHorizontalScrollIndicator(false);
    bigScrollView_->setDelegate(std::static_pointer_cast<hDisplayView>(shared_from_this()));
    addSubview(bigScrollView_);

    for (std::size_t i = 0; i < imageArray_.size(); ++i) {
        auto page = ui::ImageView::create(ui::Rect(static_cast<double>(i) * W, 0, W, H));
        page->setImage(ui::Image::named(imageArray_[i]));
        bigScrollView_->addSubview(page);
    }

    auto arrowImage = ui::Image::named("arrow");
    const ui::Size arrowSize = arrowImage ? arrowImage->size() : ui::Size{0, 0};
    // Placed in content coordinates, so the arrow scrolls with the last image.
    auto arrow = ui::ImageView::create(ui::Rect(n * W - arrowSize.width + 10, H / 2 - arrowSize.height / 2 + 10,
                                                arrowSize.width, arrowSize.height));
    arrow->setImage(arrowImage);
    arrow->setUserInteractionEnabled(true);
    // Held weakly, so the tap handler does not keep the guide alive; a tap after it is gone does
    // nothing.
    std::weak_ptr<hDisplayView> weak = std::static_pointer_cast<hDisplayView>(shared_from_this());
    arrow->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
        if (auto guide = weak.lock()) guide->arrowClick();
    }));
    bigScrollView_->addSubview(arrow);

    pageControl_ = ui::PageControl::create(ui::Rect(W / 2, H - 60, 0, 40));
    pageControl_->setNumberOfPages(static_cast<int>(imageArray_.size()));
    pageControl_->setBackgroundColor(ui::Color::clearColor());
    addSubview(pageControl_);
}

void hDisplayView::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    if (&scrollView != bigScrollView_.get()) return;
    // The delegate may drop its reference to the guide inside finish(); this one keeps the object
    // valid for setHidden().
    auto keep = shared_from_this();
    const ui::Point offset = scrollView.contentOffset();
    const double width = frame().width();
    const int page = width > 0 ? static_cast<int>(offset.x / width) : 0;
    pageControl_->setCurrentPage(page);
    scrollView.setContentOffset(ui::Point{width * pageControl_->currentPage(), offset.y}, true);
    const double W = ui::Screen::main().bounds().width();
    // Tests the offset copied before setContentOffset(), so the new target cannot affect the
    // result.
    if (offset.x == static_cast<double>(imageArray_.size()) * W) {
        finish();
        setHidden(true);
    }
}

void hDisplayView::arrowClick() {
    const double W = ui::Screen::main().bounds().width();
    auto self = std::static_pointer_cast<hDisplayView>(shared_from_this());
    // Both closures own the guide, so it outlives its removal from the superview until finish()
    // has run.
    ui::Animation::animate(
        kSlideDuration, 0, ui::AnimationOptionCurveEaseIn,
        [self, W] { self->setTransform(ui::AffineTransform::translation(-W, 0)); },
        [self](bool) {
            self->removeFromSuperview();
            self->finish();
        });
}

void hDisplayView::finish() {
    if (finished_) return;
    // Set before the delegate is called, so a call back into finish() returns at once.
    finished_ = true;
    if (auto d = delegate()) d->hDisplayViewGuideComple(std::static_pointer_cast<hDisplayView>(shared_from_this()));
}
