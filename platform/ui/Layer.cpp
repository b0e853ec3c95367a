/*
 * Keeps a tree of layers, their geometry and their keyed animations. Position places the anchor
 * point in the superlayer, and the transform acts about that anchor; the frame is derived from
 * these and the bounds, never stored. A layer owns its sublayers through shared references, while
 * the link back up is a plain pointer that adding, removing and destruction must keep in step.
 * Animations are only recorded here, in the order they were added.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace ui {

LayerAnimation LayerAnimation::basic(std::string keyPath, double from, double to, double duration) {
    LayerAnimation a;
    a.kind = Kind::Basic;
    a.keyPath = std::move(keyPath);
    a.fromValue = from;
    a.toValue = to;
    a.duration = duration;
    return a;
}

LayerAnimation LayerAnimation::transition(std::string type, double duration) {
    LayerAnimation a;
    a.kind = Kind::Transition;
    a.transitionType = std::move(type);
    a.duration = duration;
    return a;
}

LayerRef Layer::create() { return std::make_shared<Layer>(); }

Layer::~Layer() {
    // Sublayers held elsewhere outlive this layer, and their back pointers would otherwise dangle.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

// Measures the point from the anchor, transforms that offset and adds the position. With bounds
// (0, 0, 100, 50), anchor (0.5, 0.5), position (60, 45) and no transform, (0, 0) gives the offset
// (-50, -25) and lands on (10, 20).
Point Layer::convertToSuperlayer(Point p) const {
    Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                 bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
    Point t = transform_.apply(Point{p.x - anchor.x, p.y - anchor.y});
    return {position_.x + t.x, position_.y + t.y};
}

Point Layer::convertFromSuperlayer(Point q) const {
    Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                 bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
    // The steps of convertToSuperlayer undone in reverse: position off first, then the inverse
    // transform, then the anchor back on.
    Point t = transform_.inverted().apply(Point{q.x - position_.x, q.y - position_.y});
    return {t.x + anchor.x, t.y + anchor.y};
}

Rect Layer::frame() const {
    Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                 bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
    Rect local(bounds_.origin.x - anchor.x, bounds_.origin.y - anchor.y, bounds_.size.width, bounds_.size.height);
    return transform_.apply(local).offsetBy(position_.x, position_.y);
}

// Keeps the bounds' origin and ignores the transform, so frame() returns the same rectangle only
// under an identity transform.
void Layer::setFrame(const Rect& frame) {
    Rect f = frame.standardized();
    bounds_.size = f.size;
    position_ = {f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height};
}

void Layer::setBounds(const Rect& bounds) { bounds_ = bounds; }
void Layer::setPosition(Point position) { position_ = position; }
void Layer::setAnchorPoint(Point anchor) { anchorPoint_ = anchor; }
void Layer::setTransform(const AffineTransform& transform) { transform_ = transform; }

// A layer has one superlayer at a time, so adding it again moves it to the end of the list.
void Layer::addSublayer(const LayerRef& layer) {
    if (!layer) return;
    for (const Layer* l = this; l; l = l->superlayer_)
        if (l == layer.get()) return;  // a layer cannot hold its own ancestor
    auto keep = layer;
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.push_back(layer);
}

void Layer::removeFromSuperlayer() {
    if (!superlayer_) return;
    auto& list = superlayer_->sublayers_;
    // Cleared before the erase, which may destroy this layer.
    superlayer_ = nullptr;
    auto it = std::find_if(list.begin(), list.end(), [this](const LayerRef& l) { return l.get() == this; });
    if (it != list.end()) list.erase(it);  // may release this layer: nothing touches it afterwards
}

LayerRef Layer::superlayer() const {
    if (!superlayer_) return nullptr;
    return superlayer_->shared_from_this();
}

// Holds one animation per key; a replacement goes to the end of the order.
void Layer::addAnimation(const LayerAnimation& animation, const std::string& key) {
    removeAnimationForKey(key);
    animations_.emplace_back(key, animation);
}

// The pointer is into the list, so adding or removing animations can invalidate it.
const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return &a;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_) keys.push_back(entry.first);
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& entry) { return entry.first == key; }),
                      animations_.end());
}

void Layer::removeAllAnimations() { animations_.clear(); }

std::shared_ptr<ReplicatorLayer> ReplicatorLayer::create() { return std::make_shared<ReplicatorLayer>(); }

// Applies the instance transform `index` times about the centre of the bounds: a shift of (10, 0)
// moves index 3 by 30, and index 0 stays put.
Point ReplicatorLayer::instancePosition(Point position, int index) const {
    Point c{bounds().origin.x + bounds().size.width / 2, bounds().origin.y + bounds().size.height / 2};
    Point p{position.x - c.x, position.y - c.y};
    AffineTransform t = AffineTransform::identity();
    for (int i = 0; i < index; ++i) t = t.concat(instanceTransform_);
    Point q = t.apply(p);
    return {q.x + c.x, q.y + c.y};
}

}  // namespace ui
