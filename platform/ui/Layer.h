// Layers: the geometry and drawing state behind every view (position, bounds,
// anchor point, transform, opacity, corner radius, masking, shadow colour),
// sublayers, and the animations attached to a layer under a key. Animations
// are records (what would run, for how long, how often), not a renderer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;
class Layer;
using LayerRef = std::shared_ptr<Layer>;

// A layer animation as it was added. A basic animation changes `keyPath` from
// `fromValue` to `toValue`; a transition ("fade") changes the layer's whole
// content. A repeat count of HUGE_VALF (or the largest float) is endless.
struct LayerAnimation {
    enum class Kind { Basic, Transition };
    Kind kind = Kind::Basic;
    std::string keyPath;              // basic: "transform.scale", "opacity"...
    double fromValue = 0;
    double toValue = 0;
    double duration = 0.25;
    std::string timingFunction = "default";  // "linear", "easeIn", "easeOut", "easeInEaseOut", "default"
    float repeatCount = 0;
    std::string transitionType;      // transition: "fade"

    static LayerAnimation basic(std::string keyPath, double from, double to, double duration);
    static LayerAnimation transition(std::string type, double duration);
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static LayerRef create();
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry. The frame is derived: the bounds placed so that the anchor
    // point (unit coordinates of the bounds) sits at `position`, with the
    // transform applied about it. Setting the frame sets the bounds size and
    // the position for the current anchor point.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point position);
    Point anchorPoint() const { return anchorPoint_; }
    // Keeps the position, so the frame moves (as on the phone).
    void setAnchorPoint(Point anchor);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color) { shadowColor_ = color; }

    // Map a point between this layer's bounds and its superlayer's bounds.
    Point convertToSuperlayer(Point p) const;
    Point convertFromSuperlayer(Point p) const;

    // Sublayers, back to front. A layer owns its sublayers; the superlayer is
    // a weak back reference.
    const std::vector<LayerRef>& sublayers() const { return sublayers_; }
    void addSublayer(const LayerRef& layer);
    void removeFromSuperlayer();
    LayerRef superlayer() const;
    // The view whose layer this is (null for a free layer).
    View* owningView() const { return view_; }

    // Animations by key. Adding under a key replaces the earlier one.
    void addAnimation(const LayerAnimation& animation, const std::string& key);
    const LayerAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();

    // "Layer", "ReplicatorLayer".
    virtual std::string typeName() const { return "Layer"; }

private:
    friend class View;
    Point position_;
    Rect bounds_;
    Point anchorPoint_{0.5, 0.5};
    AffineTransform transform_;
    double opacity_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::optional<Color> shadowColor_;
    std::vector<LayerRef> sublayers_;
    Layer* superlayer_ = nullptr;
    View* view_ = nullptr;
    std::vector<std::pair<std::string, LayerAnimation>> animations_;
};

// A layer that shows `instanceCount` copies of its sublayers, each copy with
// the instance transform applied once more than the one before it (about the
// layer's centre) and its animations starting `instanceDelay` seconds later.
class ReplicatorLayer : public Layer {
public:
    static std::shared_ptr<ReplicatorLayer> create();

    int instanceCount() const { return instanceCount_; }
    void setInstanceCount(int count) { instanceCount_ = count; }
    AffineTransform instanceTransform() const { return instanceTransform_; }
    void setInstanceTransform(const AffineTransform& t) { instanceTransform_ = t; }
    double instanceDelay() const { return instanceDelay_; }
    void setInstanceDelay(double delay) { instanceDelay_ = delay; }

    // The position of copy `index` of a sublayer at `position`: the instance
    // transform applied `index` times about this layer's bounds centre.
    Point instancePosition(Point position, int index) const;

    std::string typeName() const override { return "ReplicatorLayer"; }

private:
    int instanceCount_ = 1;
    AffineTransform instanceTransform_;
    double instanceDelay_ = 0;
};

}  // namespace ui
