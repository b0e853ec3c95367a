/*
 * Implements the view tree on top of layers: geometry and appearance setters write to the layer,
 * and the animatable ones record old and new values while an animation is collecting. Subviews are
 * held by shared pointers and point back with raw ones, so attaching, removing and destroying must
 * keep both sides in step. Tree changes and size changes mark views for layout, and layoutIfNeeded
 * later works from the parent down. Hit testing and coordinate conversion walk the same tree
 * through the layers' own conversions.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

ViewRef View::create(const Rect& frame) { return std::make_shared<View>(frame); }

View::View(const Rect& frame) : layer_(Layer::create()) {
    layer_->view_ = this;
    layer_->setFrame(frame);
}

// Subviews, constraints, recognizers and the layer are shared and may outlive this view, so their
// back pointers are cleared here; otherwise they would point to a destroyed view.
View::~View() {
    for (auto& v : subviews_) v->superview_ = nullptr;
    for (auto& c : constraints_) c->setOwner(nullptr);
    for (auto& g : recognizers_) g->attachTo(nullptr);
    layer_->view_ = nullptr;
}

// ---- geometry ---------------------------------------------------------------

void View::setFrame(const Rect& frame) {
    Rect before = this->frame();
    Size oldSize = bounds().size;
    layer_->setFrame(frame);
    // The end value is read back from the layer, because the frame is derived from centre, bounds
    // and transform.
    if (Animation::isCollecting()) Animation::record(*this, "frame", before, this->frame());
    // Subviews are placed relative to this view's bounds, so a mere move needs no new layout.
    if (!(bounds().size == oldSize)) setNeedsLayout();
}

void View::setBounds(const Rect& bounds) {
    Rect before = this->bounds();
    layer_->setBounds(bounds);
    if (Animation::isCollecting()) Animation::record(*this, "bounds", before, bounds);
    if (!(bounds.size == before.size)) setNeedsLayout();
}

void View::setCenter(Point center) {
    Point before = this->center();
    layer_->setPosition(center);
    if (Animation::isCollecting()) Animation::record(*this, "center", before, center);
}

void View::setTransform(const AffineTransform& transform) {
    AffineTransform before = this->transform();
    layer_->setTransform(transform);
    if (Animation::isCollecting()) Animation::record(*this, "transform", before, transform);
}

namespace {
// Climbs until a view has no superview. That root's own layer is not applied, so the result is in
// the root's coordinates.
Point toRoot(const View* v, Point p) {
    for (; v; v = v->superview().get()) {
        if (!v->superview()) break;
        p = v->layer().convertToSuperlayer(p);
    }
    return p;
}
// The inverse of toRoot. The chain is gathered from the view upwards but applied from the top
// down: with plain offsets, root point (20, 20) becomes (10, 10) in a child at (10, 10), then (5,
// 5) in a grandchild at (5, 5).
Point fromRoot(const View* v, Point p) {
    std::vector<const View*> chain;
    for (const View* c = v; c && c->superview(); c = c->superview().get()) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->layer().convertFromSuperlayer(p);
    return p;
}
}  // namespace

// Goes through the common root, so both views must be in the same tree for the result to mean
// anything.
Point View::convertPointTo(Point p, const View* other) const {
    Point inRoot = toRoot(this, p);
    if (!other) return inRoot;
    return fromRoot(other, inRoot);
}

Point View::convertPointFrom(Point p, const View* other) const {
    Point inRoot = other ? toRoot(other, p) : p;
    return fromRoot(this, inRoot);
}

// A transform may rotate the rectangle, so the four corners are mapped and their bounding box
// returned: a 10 by 20 rectangle under a quarter turn comes out 20 by 10.
Rect View::convertRectTo(const Rect& r, const View* other) const {
    Point corners[4] = {convertPointTo({r.minX(), r.minY()}, other), convertPointTo({r.maxX(), r.minY()}, other),
                        convertPointTo({r.minX(), r.maxY()}, other), convertPointTo({r.maxX(), r.maxY()}, other)};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const auto& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---- appearance ---------------------------------------------------------------

void View::setAlpha(double alpha) {
    double before = this->alpha();
    layer_->setOpacity(alpha);
    if (Animation::isCollecting()) Animation::record(*this, "alpha", before, alpha);
}

void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setBackgroundColor(std::optional<Color> color) {
    // No colour is recorded as the clear colour, which gives the animation a colour at both ends.
    Color before = backgroundColor().value_or(Color::clearColor());
    layer_->setBackgroundColor(color);
    if (Animation::isCollecting()) Animation::record(*this, "backgroundColor", before, color.value_or(Color::clearColor()));
}

// ---- the tree -------------------------------------------------------------------

void View::attach(const ViewRef& view, std::size_t index) {
    // Adding an ancestor would close a loop in the tree, and the upward walks would not end; such
    // a call is ignored, as is null or the view itself.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    ViewRef keep = view;
    auto oldWindow = view->window();
    if (view->superview_) {
        auto& list = view->superview_->subviews_;
        list.erase(std::remove(list.begin(), list.end(), view), list.end());
        view->superview_ = nullptr;
    }
    // Clamped after the view has left its old list. Adding A again to [A, B, C] asks for index 3,
    // which becomes 2 and gives [B, C, A].
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    view->didMoveToSuperview();
    // A move within the same window reports a new superview but no new window.
    if (view->window() != oldWindow) view->notifyMovedToWindow();
    view->setNeedsLayout();
    setNeedsLayout();
}

void View::addSubview(const ViewRef& view) { attach(view, subviews_.size()); }

void View::insertSubview(const ViewRef& view, std::size_t index) { attach(view, index); }

void View::bringSubviewToFront(const ViewRef& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    // A copy, because `view` may refer to the very slot that is erased.
    ViewRef keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // The superview's list may hold the last reference, so the view is kept alive until the
    // callbacks have run.
    ViewRef keep = weak_from_this().lock();
    if (!keep) return;
    auto oldWindow = window();
    // The focus is given up while the view still has its superview and window. The answer is not
    // consulted, so a refusal does not stop the removal.
    if (auto fr = Application::shared().firstResponder(); fr && (fr.get() == this || fr->isDescendantOf(this)))
        fr->resignFirstResponder();
    auto& list = superview_->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    superview_ = nullptr;
    didMoveToSuperview();
    if (oldWindow) notifyMovedToWindow();
}

// Null as well when the superview has no shared owner, as during its destruction.
ViewRef View::superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }

std::shared_ptr<Window> View::window() const {
    for (const View* v = this; v; v = v->superview_) {
        if (auto* w = dynamic_cast<const Window*>(v))
            return std::static_pointer_cast<Window>(const_cast<Window*>(w)->weak_from_this().lock());
    }
    return nullptr;
}

ViewRef View::viewWithTag(int tag) {
    if (tag_ == tag) return shared_from_this();
    for (const auto& v : subviews_)
        if (auto found = v->viewWithTag(tag)) return found;
    return nullptr;
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Iterates over a copy, since a callback may add or remove subviews.
    auto copy = subviews_;
    for (auto& v : copy) v->notifyMovedToWindow();
}

// ---- editing, layout, sizing ------------------------------------------------------

bool View::endEditing(bool force) {
    auto fr = Application::shared().firstResponder();
    if (!fr || !fr->isDescendantOf(this)) return true;
    // With force the answer is true even if the responder refuses to resign.
    return fr->resignFirstResponder() || force;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    Application::shared().scheduleLayout();
}

void View::layoutIfNeeded() {
    ViewRef keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before the call, so a request made inside layoutSubviews stays set for the next
        // pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Subviews come after their parent, because its layout may resize them and mark them for
    // layout in this same walk.
    auto copy = subviews_;
    for (auto& v : copy) v->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

// ---- touches --------------------------------------------------------------------

bool View::pointInside(Point p) const { return bounds().contains(p); }

// Tries subviews from front to back, so the topmost one wins. A point outside this view fails at
// once, even where a subview sticks out beyond its bounds.
ViewRef View::hitTest(Point p) {
    if (isHidden() || alpha() < 0.01 || !userInteractionEnabled_ || !pointInside(p)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        // Mapping the point into the subview needs the inverse transform, which a scale of zero
        // does not have.
        if (!(*it)->transform().isInvertible()) continue;  // collapsed to nothing
        Point q = (*it)->layer().convertFromSuperlayer(p);
        if (auto hit = (*it)->hitTest(q)) return hit;
    }
    return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves its old view first; adding it again
    // to the same view changes nothing.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->attachTo(this);
    recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    (*it)->attachTo(nullptr);
    recognizers_.erase(it);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    if (!constraint) return;
    constraint->setOwner(this);
    constraints_.push_back(constraint);
}

Responder* View::nextResponder() const {
    if (auto vc = viewController_.lock()) return vc.get();
    return superview_;
}

}  // namespace ui
