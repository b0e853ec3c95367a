// The floating helper: a small round button (KVHelperButton) that floats over
// a host's view. It can be dragged anywhere and docks half off-screen on a
// screen edge (the button's work); a tap on the button opens a ring menu of
// four sectors around it, and a tap on a chosen sector opens one of the SDK's
// web pages (UserHtmlVC) in a KVBASENav presented from the root controller of
// the helper's window. The helper mirrors the button's state (observing its
// "STATU"): the ring is open exactly while the state is 2. It keeps its centre
// at the same fraction of the screen when the interface rotates.
//
// The helper is 180 x 180 points while the ring is open and 60 x 60 while it
// is closed, around the same centre, with the button in the middle. The
// SDK's screens find it by this class among a window's direct subviews
// (KVHelperLookup.h) to hide it while they are open.
//
// A touch on the open ring chooses the sector under the finger; sliding out
// of that sector, off the ring or onto the button drops the choice. Only a
// tap with a sector chosen opens a page.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/BezierPath.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "sdk/view/KVHelper/KVHelperButton.h"

// The ring's sectors (`NEXTVC`).
enum KVHelperSector : int {
    KVHelperSectorLeft = 0,
    KVHelperSectorTop = 1,
    KVHelperSectorRight = 2,
    KVHelperSectorBottom = 3,
    KVHelperSectorNone = 4,
};

class KVHelper : public ui::View {
public:
    static constexpr double kOpenSide = 180;
    static constexpr double kClosedSide = 60;
    // The ring's opening and closing animations, in seconds.
    static constexpr double kRingDuration = 0.1;
    // The nib's name.
    static constexpr const char* kNibName = "KVHelper";

    // Registers the nib "KVHelper" for the bundle at `bundlePath`: one helper
    // with its ring image and its button.
    static void registerNib(const std::string& bundlePath);

    // Makes a helper from the nib "KVHelper" of the SDK bundle, docked on the
    // right edge 100 points from the top, ring closed, and floats it over
    // `view`. Runs the view layer's set-up first (KVViewSetUp.h), so it needs
    // no earlier call of the SDK. Null when there is no view or the nib is
    // missing.
    static std::shared_ptr<KVHelper> loadToView(const ui::ViewRef& view);

    explicit KVHelper(const ui::Rect& frame = {});
    ~KVHelper() override;

    // The choice of a sector on the open ring.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;

    // The slice of `sector` (radius 90 around the ring's centre); an empty path
    // for any other value.
    ui::BezierPath getAirPath(int sector) const;
    // The tap on the helper: opens the page of the chosen sector.
    void GOTOUSERVC();

    bool isSuccess() const { return isSuccess_; }
    // Stores it; false also shows the ring without a choice.
    void setIsSuccess(bool success);
    int NEXTVC() const { return NEXTVC_; }
    // Stores it; a sector 0 to 3 also shows that sector's ring image.
    void setNEXTVC(int sector);
    int STATU() const { return STATU_; }
    // The mirror of the button's state: opens or closes the ring. Ignored
    // while the button is being dragged.
    void setSTATU(int state);

    // The rotation re-map.
    void layoutSubviews() override;

    // Opens the ring (the helper grows to 180 x 180 around its centre).
    void showView();
    // Closes the ring; when that ends, hiddenendanimation.
    void hiddenView();
    // The helper shrinks to 60 x 60 around its centre, unless the ring was
    // opened again meanwhile.
    void hiddenendanimation();

    std::shared_ptr<KVHelperButton> HelpButton() const { return HelpButton_.lock(); }
    void setHelpButton(const std::shared_ptr<KVHelperButton>& button) { HelpButton_ = button; }
    std::shared_ptr<ui::ImageView> BACKGROUD() const { return BACKGROUD_.lock(); }
    void setBACKGROUD(const std::shared_ptr<ui::ImageView>& image) { BACKGROUD_ = image; }

    std::string typeName() const override;

private:
    void observeButton();
    void resize(double side);

    std::weak_ptr<KVHelperButton> HelpButton_;
    std::weak_ptr<ui::ImageView> BACKGROUD_;
    // The button observed, for the observation's end.
    std::weak_ptr<KVHelperButton> observed_;
    int STATU_ = KVHelperStateDocked;
    bool isSuccess_ = false;
    int NEXTVC_ = KVHelperSectorNone;
};
