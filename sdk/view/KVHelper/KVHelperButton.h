// The round button at the centre of the floating helper. It moves its
// superview (the helper) rather than itself: a drag drags the whole helper
// across its host view, releasing it near a screen edge docks the helper half
// off-screen on that edge, and a tap opens or closes the helper's ring menu.
//
// The button owns the helper's state (docked, closed, open). Every assignment
// through setSTATU notifies the observers of the key "STATU" once the setter
// has returned (the helper mirrors the state that way). The helper's centre is
// compared directly with the main screen's width W and height H, read afresh
// at each use, so the host view's coordinates are taken to be the screen's.
//
// Without a helper (a button with no superview) the moves, the pull-in and the
// edge choice do nothing; the state, images and flags still change.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"

// The button's states (`STATU`).
enum KVHelperState : int {
    KVHelperStateDocked = 0,  // on a screen edge, centre on the edge line, half off-screen
    KVHelperStateClosed = 1,  // free on the screen, ring menu closed
    KVHelperStateOpen = 2,    // ring menu open
};

// The docking edges (`BtnAnimations` and the result of checkingDirection).
enum KVHelperEdge : int {
    KVHelperEdgeLeft = 0,
    KVHelperEdgeTop = 1,
    KVHelperEdgeRight = 2,
    KVHelperEdgeBottom = 3,
    KVHelperEdgeNone = 4,  // no edge near; also the value while a drag is in progress
};

class KVHelperButton : public ui::Button {
public:
    // The observed key of the state.
    static constexpr const char* kSTATUKey = "STATU";
    // How fast the helper travels to a new centre, in points per second.
    static constexpr double kMoveSpeed = 600;

    static std::shared_ptr<KVHelperButton> create(const ui::Rect& frame = {});
    // Runs initialize: the button starts docked, with the docked image.
    explicit KVHelperButton(const ui::Rect& frame = {});

    // touchCount 0, state 0, shows touch when highlighted, endDo as the action
    // of touch-up-inside (registered once however often this runs), then the
    // orientation check.
    void initialize();

    // ---- fields -------------------------------------------------------------
    bool IsMoving() const { return isMoving_; }
    void setIsMoving(bool moving) { isMoving_ = moving; }
    int BtnAnimations() const { return btnAnimations_; }
    void setBtnAnimations(int edge) { btnAnimations_ = edge; }
    int STATU() const { return statu_; }
    // Stores the state with its image and transform and pulls the helper in
    // (docked: image only); then notifies the observers of "STATU".
    void setSTATU(int state);
    int screenflag() const { return screenflag_; }
    void setScreenflag(int flag) { screenflag_ = flag; }
    int touchCount() const { return touchCount_; }
    void setTouchCount(int count) { touchCount_ = count; }

    // ---- behaviour ----------------------------------------------------------
    // The drag: the helper follows the finger (not while the ring is open;
    // the first drag of the button's life starts only after one ignored move
    // and 30 points of distance from the helper's centre).
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    // A cancelled touch (the system took it) ends a drag as a release does:
    // the helper docks, and the button stops counting as moving.
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
    // Animates the helper's centre to `point` (host view coordinates) at
    // kMoveSpeed; the centre holds the point at once.
    void starMoveToCenter(ui::Point point);
    // Touch up inside: ends a drag (docking on the nearest edge) or toggles
    // the ring.
    void endDo();
    // Docks the helper on `edge`, or frees it (closed) for KVHelperEdgeNone.
    void startAnimation(int edge);
    // The docking edge for the helper's current centre (KVHelperEdgeNone
    // without a helper).
    int checkingDirection() const;
    // Pulls the helper inside the screen for the current state: 50 points in
    // from the edge line when closed, at least 110 points from every edge when
    // open.
    void MOVEWHENTOUCHTOCHANGESTATU();
    // Records portrait (screenflag 1 when H > W) or landscape, then pulls in.
    void STORYVH();

    std::string typeName() const override { return "KVHelperButton"; }

private:
    // The helper (superview) and host view (the helper's superview).
    ui::ViewRef helper() const { return superview(); }

    bool isMoving_ = false;
    int btnAnimations_ = KVHelperEdgeLeft;
    int statu_ = KVHelperStateDocked;
    int screenflag_ = 0;
    int touchCount_ = 0;
};
