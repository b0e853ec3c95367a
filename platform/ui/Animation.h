// View animations: blocks and begin/commit groups. The animated properties
// take their new values at once; the completion (or the group delegate's stop
// call) runs on the main run loop after delay plus duration, with finished
// true. Every animated change is recorded so that tests can read what was
// animated, from what to what, how long and with which curve.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;

// Animation options, as the phone's bit values.
enum AnimationOption : unsigned {
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionCurveEaseInOut = 0u << 16,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
};
using AnimationOptions = unsigned;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// The curve selected by the curve bits (16 and 17) of `options`.
AnimationCurve curveFromOptions(AnimationOptions options);
const char* curveName(AnimationCurve curve);  // "easeInOut", "easeIn", "easeOut", "linear"

using AnimatedValue = std::variant<double, Point, Rect, AffineTransform, Color>;
std::string describe(const AnimatedValue& value);

// One animated property change.
struct AnimationRecord {
    std::weak_ptr<View> view;
    std::string viewType;     // the view's type name when it was animated
    std::string property;     // "frame", "bounds", "center", "transform", "alpha", "backgroundColor", "contentOffset"
    AnimatedValue from;
    AnimatedValue to;
    double duration = 0;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    AnimationOptions options = 0;
    std::optional<double> springDamping;
    std::optional<double> springVelocity;
};

// Told when a begin/commit group stops (after delay plus duration).
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStop(const std::optional<std::string>& animationID, bool finished) = 0;
};

class Animation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    // Run `animations` now as one animation of `duration` seconds.
    static void animate(double duration, const Block& animations, Completion completion = {});
    static void animate(double duration, double delay, AnimationOptions options, const Block& animations,
                        Completion completion = {});
    // A spring animation (damping ratio and initial velocity are recorded).
    static void animateWithSpring(double duration, double delay, double damping, double velocity,
                                  AnimationOptions options, const Block& animations,
                                  Completion completion = {});

    // Begin/commit groups: property changes between begin and commit form one
    // animation with the settings made in between.
    static void beginAnimations(std::optional<std::string> animationID = std::nullopt);
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(AnimationCurve curve);
    // The delegate is held until the group stops.
    static void setAnimationDelegate(std::shared_ptr<AnimationDelegate> delegate);
    static void commitAnimations();

    // True while an animation block or group is collecting changes.
    static bool isCollecting();
    // Called by views when an animatable property changes.
    static void record(View& view, const std::string& property, const AnimatedValue& from,
                       const AnimatedValue& to);

    // What has been animated since the last clear, in order (at most the
    // latest 10000 records; older ones are let go in halves).
    static const std::vector<AnimationRecord>& records();
    // The records of one property of one view.
    static std::vector<AnimationRecord> recordsFor(const View* view, const std::string& property);
    static void clearRecords();
};

}  // namespace ui
