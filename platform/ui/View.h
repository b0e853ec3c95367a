// Views: a rectangle on screen in a tree. A view owns its subviews (back to
// front); its superview is a weak back reference. Geometry lives in the view's
// layer: the frame is derived from centre, bounds and transform as on the
// phone. Changes of frame, bounds, centre, transform, alpha and background
// colour inside an animation block are recorded (see Animation.h).
//
// Views are made through create() or std::make_shared (they use
// shared_from_this) and are used on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Observable.h"
#include "platform/ui/Responder.h"

namespace ui {

class View;
class Window;
class ViewController;
class GestureRecognizer;
class LayoutConstraint;
using ViewRef = std::shared_ptr<View>;

class View : public Responder, public Observable, public std::enable_shared_from_this<View> {
public:
    static ViewRef create(const Rect& frame = {});
    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ---- geometry ---------------------------------------------------------
    Rect frame() const { return layer_->frame(); }
    // Virtual: a view may insist on its own frame.
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point center);
    AffineTransform transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& transform);

    // Map points and rectangles between this view and another view of the same
    // window (the window's coordinates when `other` is null).
    Point convertPointTo(Point p, const View* other) const;
    Point convertPointFrom(Point p, const View* other) const;
    Rect convertRectTo(const Rect& r, const View* other) const;

    // ---- appearance -------------------------------------------------------
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }
    const LayerRef& layerRef() const { return layer_; }

    // ---- the tree ---------------------------------------------------------
    const std::vector<ViewRef>& subviews() const { return subviews_; }
    // Adds on top; a view that has another superview is moved.
    void addSubview(const ViewRef& view);
    // Inserts at `index` of the subviews (clamped to the end).
    void insertSubview(const ViewRef& view, std::size_t index);
    void bringSubviewToFront(const ViewRef& view);
    void removeFromSuperview();
    ViewRef superview() const;
    // The window this view is in (itself for a window), or null.
    std::shared_ptr<Window> window() const;
    // Depth-first, this view first, subviews back to front.
    ViewRef viewWithTag(int tag);
    bool isDescendantOf(const View* view) const;

    // ---- editing, layout and sizing --------------------------------------
    // Resign the first responder when it is this view or lies inside it.
    bool endEditing(bool force);
    // Ask for a layout pass; it runs on the main run loop, or at once through
    // layoutIfNeeded.
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    // Lays out the subviews; the default does nothing.
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // ---- touches ----------------------------------------------------------
    // The deepest visible, interactive view containing `p` (this view's
    // coordinates); hidden views, views of alpha below 0.01 and views with
    // interaction off (with their subviews) take no touches.
    virtual ViewRef hitTest(Point p);
    virtual bool pointInside(Point p) const;
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // ---- constraints ------------------------------------------------------
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

    // ---- responder ----------------------------------------------------------
    // The view controller whose view this is, else the superview.
    Responder* nextResponder() const override;
    std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }
    void setViewController(const std::weak_ptr<ViewController>& vc) { viewController_ = vc; }

    // Called on every view of a scene or nib after it was built.
    virtual void awakeFromNib() {}

    // ---- screen rendering -------------------------------------------------
    // The type shown in the screen rendering ("View", "Label", ...).
    virtual std::string typeName() const { return "View"; }
    // What the rendering shows after the frame: texts, images, states (each
    // part preceded by a blank), e.g. ` "进入游戏" selected`.
    virtual std::string renderAttributes() const { return {}; }
    // Whether the rendering lists the subviews (controls draw their own).
    virtual bool rendersSubviews() const { return true; }

protected:
    // Called when the superview changes (after the change).
    virtual void didMoveToSuperview() {}
    // Called when the window changes (after the change), on the whole subtree.
    virtual void didMoveToWindow() {}

private:
    friend class Window;
    void attach(const ViewRef& view, std::size_t index);
    void notifyMovedToWindow();

    LayerRef layer_;
    std::vector<ViewRef> subviews_;
    View* superview_ = nullptr;
    std::weak_ptr<ViewController> viewController_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool needsLayout_ = true;
};

// A view of type T among the subviews of `view`, or null.
template <typename T>
std::shared_ptr<T> firstSubviewOfType(const View& view) {
    for (const auto& v : view.subviews())
        if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
    return nullptr;
}

}  // namespace ui
