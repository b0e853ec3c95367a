/*
 * Keeps a stack of open animation contexts and a list of the property changes made while one is
 * open. A block animation pushes a context, runs its block and pops it within one call;
 * beginAnimations and commitAnimations split that into two calls, so a begin needs its commit.
 * record() copies the settings of the innermost context into a new record. Nothing is interpolated
 * here: duration and delay go into the records and decide when the completion or stop call runs on
 * the main run loop.
 */
#include "platform/ui/Animation.h"

#include <cstdio>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// At this limit half of the list is dropped at once, so the vector's costly front erase is not
// repeated for each new record.
constexpr std::size_t kMaximumRecords = 10000;

struct Context {
    double duration = 0.2;
    double delay = 0;
    AnimationOptions options = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::optional<double> damping;
    std::optional<double> velocity;
    std::optional<std::string> id;
    std::shared_ptr<AnimationDelegate> delegate;
};

std::vector<Context>& contexts() {
    static std::vector<Context> stack;
    return stack;
}

std::vector<AnimationRecord>& recordList() {
    static std::vector<AnimationRecord> list;
    return list;
}

// The completion is timed from the context as it stands after the block, so a setAnimationDuration
// call inside the block moves it too. With delay 0.5 and duration 0.2 it is due after 0.7. An
// empty block is skipped, but its completion is still posted.
void runBlock(Context context, const Animation::Block& animations, Animation::Completion completion) {
    contexts().push_back(std::move(context));
    if (animations) animations();
    // Fetched again after the block, because nested animations push onto the same vector and may
    // relocate its elements.
    Context done = std::move(contexts().back());
    contexts().pop_back();
    if (completion) {
        foundation::RunLoop::main().postDelayed(done.delay + done.duration,
                                                [completion = std::move(completion)] { completion(true); });
    }
}

}  // namespace

AnimationCurve curveFromOptions(AnimationOptions options) {
    // The shift drops the lower flags and the mask keeps two bits: (2u << 16) | (1u << 2) still
    // yields 2, EaseOut. Zero falls to the default.
    switch ((options >> 16) & 3u) {
        case 1: return AnimationCurve::EaseIn;
        case 2: return AnimationCurve::EaseOut;
        case 3: return AnimationCurve::Linear;
        default: return AnimationCurve::EaseInOut;
    }
}

const char* curveName(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::EaseIn: return "easeIn";
        case AnimationCurve::EaseOut: return "easeOut";
        case AnimationCurve::Linear: return "linear";
        case AnimationCurve::EaseInOut: break;
    }
    return "easeInOut";
}

std::string describe(const AnimatedValue& value) {
    // std::visit needs a call operator that accepts each alternative of AnimatedValue, so a type
    // added to the variant needs handling here.
    struct Visitor {
        std::string operator()(double v) const { return formatNumber(v); }
        std::string operator()(Point p) const { return describe(p); }
        std::string operator()(const Rect& r) const { return describe(r); }
        std::string operator()(const AffineTransform& t) const { return describe(t); }
        std::string operator()(const Color& c) const { return c.description(); }
    };
    return std::visit(Visitor{}, value);
}

void Animation::animate(double duration, const Block& animations, Completion completion) {
    animate(duration, 0, 0, animations, std::move(completion));
}

void Animation::animate(double duration, double delay, AnimationOptions options, const Block& animations,
                        Completion completion) {
    Context c;
    c.duration = duration;
    c.delay = delay;
    c.options = options;
    c.curve = curveFromOptions(options);
    runBlock(std::move(c), animations, std::move(completion));
}

void Animation::animateWithSpring(double duration, double delay, double damping, double velocity,
                                  AnimationOptions options, const Block& animations, Completion completion) {
    Context c;
    c.duration = duration;
    c.delay = delay;
    c.options = options;
    c.curve = curveFromOptions(options);
    // Damping and velocity only reach the records; the completion still follows delay plus
    // duration.
    c.damping = damping;
    c.velocity = velocity;
    runBlock(std::move(c), animations, std::move(completion));
}

void Animation::beginAnimations(std::optional<std::string> animationID) {
    Context c;
    c.id = std::move(animationID);
    contexts().push_back(std::move(c));
}

// Changes the innermost context only, and does nothing when none is open. Records already made
// keep the old duration, while the stop call uses the last one set.
void Animation::setAnimationDuration(double duration) {
    if (!contexts().empty()) contexts().back().duration = duration;
}

void Animation::setAnimationDelay(double delay) {
    if (!contexts().empty()) contexts().back().delay = delay;
}

void Animation::setAnimationCurve(AnimationCurve curve) {
    if (!contexts().empty()) contexts().back().curve = curve;
}

void Animation::setAnimationDelegate(std::shared_ptr<AnimationDelegate> delegate) {
    if (!contexts().empty()) contexts().back().delegate = std::move(delegate);
}

void Animation::commitAnimations() {
    if (contexts().empty()) return;
    Context done = std::move(contexts().back());
    contexts().pop_back();
    // The callback holds its own copies of the delegate and id, since the popped context is gone
    // when this function returns. Without a delegate nothing is posted.
    if (done.delegate) {
        foundation::RunLoop::main().postDelayed(done.delay + done.duration,
                                                [delegate = done.delegate, id = done.id] {
                                                    delegate->animationDidStop(id, true);
                                                });
    }
}

bool Animation::isCollecting() { return !contexts().empty(); }

void Animation::record(View& view, const std::string& property, const AnimatedValue& from, const AnimatedValue& to) {
    if (contexts().empty()) return;
    const Context& c = contexts().back();
    AnimationRecord r;
    // Held weakly, so the record does not prolong the view's life; the type name is copied and
    // stays readable after the view is gone.
    r.view = view.weak_from_this();
    r.viewType = view.typeName();
    r.property = property;
    r.from = from;
    r.to = to;
    r.duration = c.duration;
    r.delay = c.delay;
    r.curve = c.curve;
    r.options = c.options;
    r.springDamping = c.damping;
    r.springVelocity = c.velocity;
    auto& list = recordList();
    // A long-running process keeps the most recent records only.
    if (list.size() >= kMaximumRecords) list.erase(list.begin(), list.begin() + kMaximumRecords / 2);
    // The trim comes before the push: at 10000 records the oldest 5000 go, and this one makes
    // 5001.
    list.push_back(std::move(r));
}

// This is the live list, so a later record or clear can invalidate references into it.
const std::vector<AnimationRecord>& Animation::records() { return recordList(); }

// Returns copies in recording order. Locking the weak pointer keeps a dead view's records from
// matching a new view at the same address.
std::vector<AnimationRecord> Animation::recordsFor(const View* view, const std::string& property) {
    std::vector<AnimationRecord> out;
    for (const auto& r : recordList())
        if (r.view.lock().get() == view && r.property == property) out.push_back(r);
    return out;
}

void Animation::clearRecords() { recordList().clear(); }

}  // namespace ui
