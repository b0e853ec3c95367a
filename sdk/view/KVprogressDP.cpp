/*
 * Draws the ring with one dot layer that a replicator layer repeats, so animating that single dot
 * moves all nine. Construction builds the layers at rest; showWithTitle starts the pulse and a
 * repeating timer that rewrites the caption, and dismiss undoes both. The caption's tag holds the
 * step of the text cycle between ticks.
 */
#include "sdk/view/KVprogressDP.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "sdk/view/UIView+Extension.h"

namespace {

constexpr int kDotCount = 9;
constexpr double kDotSize = 13;
constexpr double kDotTop = 10;          // y of the first dot's centre
constexpr double kPulseSeconds = 1.0;
constexpr double kCaptionGap = 8;       // between the ring's bottom and the caption
constexpr double kCaptionFontSize = 15;
const char* const kPulseKey = "";       // the pulse is added without a key of its own

}  // namespace

std::shared_ptr<KVprogressDP> KVprogressDP::create(const ui::Rect& frame) {
    return std::make_shared<KVprogressDP>(frame);
}

KVprogressDP::KVprogressDP(const ui::Rect& frame) : ui::View(frame) { setup(); }

void KVprogressDP::setup() { initLoadView(); }

void KVprogressDP::initLoadView() {
    const ui::Rect b = bounds();

    auto dot = ui::Layer::create();
    dot->setBounds({0, 0, kDotSize, kDotSize});
    // In a 100 x 100 view the dot's centre is at 50, 10, so the copies turn about the middle at a
    // radius of 40.
    dot->setPosition({b.width() / 2, kDotTop});
    dot->setBackgroundColor(ui::Color::grayColor());
    dot->setCornerRadius(kDotSize / 2);
    dot->setMasksToBounds(true);
    // The resting scale is 0, so the dots vanish whenever no pulse is running.
    dot->setTransform(ui::AffineTransform::scale(0, 0));

    auto ring = ui::ReplicatorLayer::create();
    ring->setFrame(b);
    ring->setInstanceCount(kDotCount);
    ring->setInstanceTransform(ui::AffineTransform::rotation(2 * std::numbers::pi / kDotCount));
    // Each copy lags the one before by 1/9 s, which spreads the nine evenly over the one-second
    // pulse and lets the wave close without a jump.
    ring->setInstanceDelay(1.0 / kDotCount);
    ring->addSublayer(dot);
    layer().addSublayer(ring);

    // The members are weak because the layer tree owns both layers. Once the ring is taken off,
    // the accessors can return null, so their users check.
    dotLayer_ = dot;
    replayer_ = ring;
}

void KVprogressDP::showWithTitle(const std::string& title) {
    // A second show replaces the caption and its timer: the earlier timer
    // would otherwise run (and hold the spinner) for ever.
    if (timer_) timer_->cancel();
    timer_.reset();
    if (auto previous = label()) previous->removeFromSuperview();
    title_ = title;
    show();

    auto caption = ui::Label::create();
    caption->setTextColor(ui::Color::grayColor());
    caption->setFont(ui::Font::systemFont(kCaptionFontSize));
    auto ring = replayer();
    // Placed against the ring's frame; after dismiss there is no ring, and the
    // frame counts as empty.
    const ui::Rect ringFrame = ring ? ring->frame() : ui::Rect{};
    setY(*caption, ringFrame.maxY() + kCaptionGap);
    caption->setText(title_ + "...");
    // Sizing must follow the text and come before centring, which depends on the final width.
    caption->sizeToFit();
    setCenterX(*caption, ringFrame.width() / 2);
    // The first tick finds tag 0 and writes three dots again, so they stay for about 0.4 s before
    // two dots appear.
    caption->setTag(0);
    addSubview(caption);
    label_ = caption;

    // shared_from_this requires a spinner owned by a shared_ptr, so this method cannot run from
    // the constructor.
    auto self = std::static_pointer_cast<KVprogressDP>(shared_from_this());
    timer_ = foundation::RunLoop::main().scheduleRepeating(kCaptionInterval, [self] { self->changeLable(); });
}

void KVprogressDP::show() { showLoadView(); }

void KVprogressDP::changeLable() {
    auto caption = label();
    // The caption is held weakly and may be gone; the tick then changes nothing.
    if (!caption) return;
    switch (caption->tag()) {
    case 0:
        caption->setText(title_ + "...");
        caption->setTag(1);
        break;
    case 1:
        caption->setText(title_ + "..");
        caption->setTag(2);
        break;
    case 2:
        caption->setText(title_ + ".");
        caption->setTag(0);
        break;
    default:
        break;
    }
}

void KVprogressDP::dismiss() {
    dimssLoadView();
    if (auto caption = label()) caption->removeFromSuperview();
    if (timer_) timer_->cancel();
    timer_.reset();
}

void KVprogressDP::showLoadView() {
    auto dot = dotLayer();
    if (!dot) return;
    auto pulse = ui::LayerAnimation::basic("transform.scale", 1, 0, kPulseSeconds);
    pulse.timingFunction = "easeInEaseOut";
    pulse.repeatCount = FLT_MAX;
    dot->addAnimation(pulse, kPulseKey);
}

void KVprogressDP::dimssLoadView() {
    if (auto dot = dotLayer()) dot->removeAllAnimations();
    if (auto ring = replayer()) ring->removeFromSuperlayer();
}
