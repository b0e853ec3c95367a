#include "sdk/view/KVHelper/KVHelperButton.h"

#include <cmath>
#include <numbers>

#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/NSString+URLEncode.h"

namespace {

// How far a finger must be from the helper's centre before the first drag of
// the button starts to move the helper.
constexpr float kDragStartDistance = 30;
// Within this distance of the left or right edge line (inclusive), or of the
// top or bottom one (exclusive), a released helper docks there.
constexpr float kDockDistance = 50;
// A closed helper sits this far in from the edge line it left.
constexpr double kClosedInset = 50;
// An open helper keeps its centre at least this far from every edge.
constexpr double kOpenInset = 110;
// The docking movement's duration in seconds.
constexpr double kDockDuration = 0.1;

ui::ImageRef sdkImage(const char* name) { return ui::Image::named(getImagePath(name)); }

ui::Rect screenBounds() { return ui::Screen::main().bounds(); }

// The distance between two points, computed in double precision and held in
// single precision.
float distanceBetween(ui::Point a, ui::Point b) {
    return static_cast<float>(std::sqrt(std::pow(a.x - b.x, 2) + std::pow(a.y - b.y, 2)));
}

}  // namespace

std::shared_ptr<KVHelperButton> KVHelperButton::create(const ui::Rect& frame) {
    return std::make_shared<KVHelperButton>(frame);
}

KVHelperButton::KVHelperButton(const ui::Rect& frame) : ui::Button(frame) { initialize(); }

void KVHelperButton::initialize() {
    touchCount_ = 0;
    setSTATU(KVHelperStateDocked);
    setShowsTouchWhenHighlighted(true);
    // One registration however often this runs: the same target and action
    // added again replaces the earlier one.
    removeTarget(this, ui::ControlEventTouchUpInside);
    addTarget(
        ui::ControlEventTouchUpInside,
        [](ui::Control& sender) {
            if (auto* button = dynamic_cast<KVHelperButton*>(&sender)) button->endDo();
        },
        this);
    STORYVH();
}

void KVHelperButton::setSTATU(int state) {
    statu_ = state;
    if (state == KVHelperStateDocked) {
        // The docked image keeps the docking edge's turn; no pull-in.
        setBackgroundImage(sdkImage("HelpBtn_stop"));
    } else {
        if (state == KVHelperStateClosed) {
            setTransform(ui::AffineTransform::rotation(0));
            setBackgroundImage(sdkImage("HelpBtn_WaitShow"));
        } else if (state == KVHelperStateOpen) {
            setTransform(ui::AffineTransform::rotation(0));
            setBackgroundImage(sdkImage("HelpBtn_WaitStop"));
        }
        MOVEWHENTOUCHTOCHANGESTATU();
    }
    didChangeValue(kSTATUKey);
}

void KVHelperButton::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    // The helper stays where it is while its ring is open.
    if (statu_ == KVHelperStateOpen) return;
    auto touch = touches.anyObject();
    auto helperView = helper();
    if (!touch || !helperView) return;
    auto host = helperView->superview();
    ui::Point p = touch->locationInView(host.get());
    if (touchCount_ == 0) {
        touchCount_ = 1;
        return;
    }
    if (touchCount_ == 1) {
        if (distanceBetween(p, helperView->center()) < kDragStartDistance) return;
        touchCount_ = 2;
    }
    if (touch->view().get() == this) {
        p = touch->locationInView(host.get());
        isMoving_ = true;
        btnAnimations_ = KVHelperEdgeNone;
        starMoveToCenter(p);
    }
}

void KVHelperButton::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    ui::Button::touchesCancelled(touches, event);
    // Left set, the moving flag would make the helper ignore every later
    // state change.
    if (isMoving_) endDo();
}

void KVHelperButton::starMoveToCenter(ui::Point point) {
    auto helperView = helper();
    if (!helperView) return;
    float d = distanceBetween(point, helperView->center());
    ui::Animation::beginAnimations();
    ui::Animation::setAnimationDuration(d / static_cast<float>(kMoveSpeed));
    helperView->setCenter(point);
    ui::Animation::commitAnimations();
}

void KVHelperButton::endDo() {
    STORYVH();
    if (isMoving_) {
        isMoving_ = false;
        btnAnimations_ = checkingDirection();
        startAnimation(btnAnimations_);
    } else {
        setSTATU(statu_ == KVHelperStateClosed ? KVHelperStateOpen : KVHelperStateClosed);
    }
}

void KVHelperButton::startAnimation(int edge) {
    if (edge == KVHelperEdgeNone) {
        setSTATU(KVHelperStateClosed);
        setTransform(ui::AffineTransform::rotation(0));
        return;
    }
    if (edge < KVHelperEdgeLeft || edge > KVHelperEdgeBottom) return;

    setSTATU(KVHelperStateDocked);
    auto helperView = helper();
    ui::Rect screen = screenBounds();
    ui::Animation::beginAnimations();
    ui::Animation::setAnimationDuration(kDockDuration);
    ui::Point c = helperView ? helperView->center() : ui::Point{};
    auto moveTo = [&](ui::Point p) {
        if (helperView) helperView->setCenter(p);
    };
    switch (edge) {
        case KVHelperEdgeLeft:
            setTransform(ui::AffineTransform::rotation(std::numbers::pi));
            moveTo({0, c.y});
            break;
        case KVHelperEdgeRight:
            setTransform(ui::AffineTransform::rotation(0));
            moveTo({screen.width(), c.y});
            break;
        case KVHelperEdgeTop:
            if (screenflag_ == 0) {
                setTransform(ui::AffineTransform::rotation(-std::numbers::pi / 2));
                moveTo({c.x, 0});
            } else {
                // In portrait the helper never docks on the top edge: it stops
                // below it, closed.
                setTransform(ui::AffineTransform::rotation(0));
                moveTo({c.x, kDockDistance});
                btnAnimations_ = KVHelperEdgeNone;
                setSTATU(KVHelperStateClosed);
            }
            break;
        case KVHelperEdgeBottom:
            setTransform(ui::AffineTransform::rotation(std::numbers::pi / 2));
            moveTo({c.x, screen.height()});
            break;
        default: break;
    }
    ui::Animation::commitAnimations();
}

int KVHelperButton::checkingDirection() const {
    auto helperView = helper();
    if (!helperView) return KVHelperEdgeNone;
    ui::Rect screen = screenBounds();
    ui::Point c = helperView->center();
    const double x = c.x, y = c.y;
    const float r = static_cast<float>(screen.width() - x);
    const float b = static_cast<float>(screen.height() - y);
    if (r <= kDockDistance) {
        if (b < r) return KVHelperEdgeBottom;
        if (y < static_cast<double>(r)) return KVHelperEdgeTop;
        return KVHelperEdgeRight;
    }
    if (x <= static_cast<double>(kDockDistance)) {
        if (y < x) return KVHelperEdgeTop;
        if (static_cast<double>(b) < x) return KVHelperEdgeBottom;
        return KVHelperEdgeLeft;
    }
    if (b < kDockDistance) return KVHelperEdgeBottom;
    if (y < static_cast<double>(kDockDistance)) return KVHelperEdgeTop;
    return KVHelperEdgeNone;
}

void KVHelperButton::MOVEWHENTOUCHTOCHANGESTATU() {
    auto helperView = helper();
    if (!helperView) return;
    ui::Rect screen = screenBounds();
    const double W = screen.width(), H = screen.height();
    // Each check reads the centre afresh, so it sees the earlier checks' moves.
    auto centre = [&] { return helperView->center(); };
    if (statu_ == KVHelperStateClosed) {
        // A docked helper's centre lies exactly on an edge line.
        if (centre().x == 0) starMoveToCenter({kClosedInset, centre().y});
        if (centre().x == W) starMoveToCenter({W - kClosedInset, centre().y});
        if (centre().y == H) starMoveToCenter({centre().x, H - kClosedInset});
        if (centre().y == 0) starMoveToCenter({centre().x, kClosedInset});
    } else if (statu_ == KVHelperStateOpen) {
        if (centre().x < kOpenInset) starMoveToCenter({kOpenInset, centre().y});
        if (centre().x > W - kOpenInset) starMoveToCenter({W - kOpenInset, centre().y});
        if (centre().y > H - kOpenInset) starMoveToCenter({centre().x, H - kOpenInset});
        if (centre().y < kOpenInset) starMoveToCenter({centre().x, kOpenInset});
    }
}

void KVHelperButton::STORYVH() {
    ui::Rect screen = screenBounds();
    screenflag_ = screen.height() > screen.width() ? 1 : 0;
    MOVEWHENTOUCHTOCHANGESTATU();
}
