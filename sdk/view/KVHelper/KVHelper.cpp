/*
 * Floats a button over a host view and opens a ring menu of web pages around it. The button owns
 * the state: it reports each change to setSTATU, which opens or closes the ring and resizes the
 * helper. On the open ring touchesBegan picks a sector, touchesMoved may drop it, and the tap
 * recogniser calls GOTOUSERVC, which presents the picked page. The choice travels between them in
 * isSuccess_ and NEXTVC_, and NEXTVC_ counts only while isSuccess_ is true. layoutSubviews moves
 * the helper when the screen changes between portrait and landscape.
 */
#include "sdk/view/KVHelper/KVHelper.h"

#include <numbers>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/KVBASENav.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"
#include "sdk/view/KVViewSetUp.h"
#include "sdk/view/UserHtmlVC.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Half of kOpenSide, so the slices reach the ring's sides but not its corners: 10, 10 lies about
// 113 from the middle and is in no slice.
constexpr double kRingRadius = 90;
// Where a new helper docks: on the right edge, this far from the top.
constexpr double kStartY = 100;
// The button's square inside the open helper.
const ui::Rect kButtonSquare{60, 60, 60, 60};

ui::ImageRef sdkImage(const char* name) { return ui::Image::named(getImagePath(name)); }

// One slice of the ring with its picture and page. Angles are in radians with y pointing down, so
// -pi/2 is straight up; the left slice runs past pi to 5 pi / 4 so that its end stays greater than
// its start.
struct Sector {
    int number;
    double start, end;
    const char* image;
    int page;
};

// In the order the sectors are tried.
const Sector kSectors[] = {
    {KVHelperSectorTop, -3 * kPi / 4, -kPi / 4, "Help_Red", KVUserPageGift},
    {KVHelperSectorRight, -kPi / 4, kPi / 4, "Help_Green", KVUserPageCentre},
    {KVHelperSectorBottom, kPi / 4, 3 * kPi / 4, "Help_Yellow", KVUserPageForum},
    {KVHelperSectorLeft, 3 * kPi / 4, 5 * kPi / 4, "Help_Blue", KVUserPageService},
};

const Sector* sectorNumbered(int number) {
    for (const auto& sector : kSectors)
        if (sector.number == number) return &sector;
    return nullptr;
}

}  // namespace

void KVHelper::registerNib(const std::string& bundlePath) {
    ui::Nib::registerNib(bundlePath, kNibName, [] {
        // The helper refers to the ring and the button only weakly, so both must be its subviews
        // to outlive this function.
        auto helper = std::make_shared<KVHelper>(ui::Rect{0, 0, kOpenSide, kOpenSide});
        helper->setBackgroundColor(ui::Color::clearColor());
        auto ring = ui::ImageView::create({0, 0, kOpenSide, kOpenSide});
        ring->setImage(sdkImage("Help_NOchoose"));
        // The ring shows; its touches belong to the helper.
        ring->setUserInteractionEnabled(false);
        helper->addSubview(ring);
        helper->setBACKGROUD(ring);
        auto button = KVHelperButton::create(kButtonSquare);
        helper->addSubview(button);
        helper->setHelpButton(button);
        return std::vector<ui::ViewRef>{helper};
    });
}

KVHelper::KVHelper(const ui::Rect& frame) : ui::View(frame) {}

KVHelper::~KVHelper() {
    // The observer holds a bare pointer to this helper, so it must go before the helper does.
    if (auto button = observed_.lock()) button->removeObserver(this, KVHelperButton::kSTATUKey);
}

std::string KVHelper::typeName() const { return "KVHelper"; }

std::shared_ptr<KVHelper> KVHelper::loadToView(const ui::ViewRef& view) {
    if (!view) return nullptr;
    // A host may float the helper before it has called anything else of the
    // SDK: the view layer's resources (this nib, the helper's pages) must be
    // there first.
    KVViewSetUp();
    auto views = ui::Nib::load(kNibName, foundation::Bundle::withPath(getBundlePath()));
    auto helper = views.empty() ? nullptr : std::dynamic_pointer_cast<KVHelper>(views.front());
    auto button = helper ? helper->HelpButton() : nullptr;
    if (!button) {
        foundation::systemLog("floating helper: the nib \"KVHelper\" is missing");
        return nullptr;
    }
    button->setSTATU(KVHelperStateDocked);
    // The nib's helper is 180 wide; the end of this closing animation shrinks it to 60.
    helper->hiddenView();
    if (auto ring = helper->BACKGROUD()) ring->setAlpha(0);
    // Exactly on the right edge line, because the button pulls a closed helper in from there only
    // when its centre equals the screen width.
    helper->setCenter({ui::Screen::main().bounds().width(), kStartY});
    view->addSubview(helper);
    helper->observeButton();
    std::weak_ptr<KVHelper> weak = std::static_pointer_cast<KVHelper>(helper->shared_from_this());
    helper->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->GOTOUSERVC();
    }));
    helper->setNEXTVC(KVHelperSectorNone);
    helper->setSTATU(button->STATU());
    return helper;
}

void KVHelper::observeButton() {
    auto button = HelpButton();
    if (!button) return;
    observed_ = button;
    button->addObserver(this, KVHelperButton::kSTATUKey, [this](const std::string&, ui::Observable& object) {
        if (auto* sender = dynamic_cast<KVHelperButton*>(&object)) setSTATU(sender->STATU());
    });
}

void KVHelper::setSTATU(int state) {
    if (state == STATU_) return;
    auto button = HelpButton();
    if (button && button->IsMoving()) return;
    if (STATU_ == KVHelperStateOpen) hiddenView();
    // The button moves the helper's centre before it reports a state, so the ring opens around the
    // final place. On a 375-point wide screen a helper closed at x 325 is first moved to 265 and
    // then covers 175 to 355.
    if (state == KVHelperStateOpen) showView();
    STATU_ = state;
}

void KVHelper::resize(double side) {
    const ui::Point centre = center();
    setFrame({centre.x - side / 2, centre.y - side / 2, side, side});
    // The button stays in the middle whatever the helper's size.
    if (auto button = HelpButton()) button->setCenter({side / 2, side / 2});
}

void KVHelper::showView() {
    resize(kOpenSide);
    auto ring = BACKGROUD();
    if (!ring) return;
    const ui::Rect own = frame();
    ui::Animation::animate(kRingDuration, kRingDuration, 0, [ring, own] {
        ring->setFrame({0, 0, own.width(), own.height()});
        ring->setAlpha(1);
    });
}

void KVHelper::hiddenView() {
    auto ring = BACKGROUD();
    auto button = HelpButton();
    // The ring shrinks to a point at the button's centre, 90, 90 in the open helper; the helper
    // itself keeps its size until the completion.
    const ui::Point middle = button ? button->center() : ui::Point{bounds().width() / 2, bounds().height() / 2};
    std::weak_ptr<KVHelper> weak = std::static_pointer_cast<KVHelper>(shared_from_this());
    ui::Animation::animate(
        kRingDuration,
        [ring, middle] {
            if (!ring) return;
            ring->setFrame({middle.x, middle.y, 0, 0});
            ring->setAlpha(0);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->hiddenendanimation();
        });
}

void KVHelper::hiddenendanimation() {
    // Opened again before the closing ended: the ring stays as it is now.
    if (STATU_ == KVHelperStateOpen) return;
    // At this size the 60-point button covers the whole helper, so the area around it no longer
    // catches the host's touches.
    resize(kClosedSide);
}

ui::BezierPath KVHelper::getAirPath(int sector) const {
    ui::BezierPath path;
    const Sector* found = sectorNumbered(sector);
    if (!found) return path;
    auto ring = BACKGROUD();
    const ui::Point centre = ring ? ring->center() : ui::Point{kOpenSide / 2, kOpenSide / 2};
    path.moveTo(centre);
    path.addArc(centre, kRingRadius, found->start, found->end, true);
    path.closePath();
    return path;
}

void KVHelper::setIsSuccess(bool success) {
    isSuccess_ = success;
    if (!success)
        if (auto ring = BACKGROUD()) ring->setImage(sdkImage("Help_NOchoose"));
}

void KVHelper::setNEXTVC(int sector) {
    NEXTVC_ = sector;
    if (const Sector* found = sectorNumbered(sector))
        if (auto ring = BACKGROUD()) ring->setImage(sdkImage(found->image));
}

void KVHelper::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
    if (STATU_ != KVHelperStateOpen) {
        setIsSuccess(false);
        return;
    }
    setIsSuccess(true);
    auto touch = touches.anyObject();
    if (!touch || touch->view().get() != this) return;
    const ui::Point p = touch->locationInView(this);
    // A touch at 90, 20 is 70 above the middle and falls in the top slice; on a shared border the
    // first match in kSectors wins.
    for (const auto& sector : kSectors) {
        if (getAirPath(sector.number).containsPoint(p)) {
            setNEXTVC(sector.number);
            return;
        }
    }
    // A touch outside every slice chooses nothing.
    setIsSuccess(false);
}

void KVHelper::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    auto touch = touches.anyObject();
    // Once dropped, a choice does not come back within the same touch: sliding into the sector
    // again returns here.
    if (!isSuccess_ || !touch || touch->view().get() != this) return;
    const ui::Point p = touch->locationInView(this);
    if (!ui::Rect{0, 0, kOpenSide, kOpenSide}.contains(p) || kButtonSquare.contains(p)) {
        setIsSuccess(false);
        return;
    }
    foundation::debugLine("KVHelper", __LINE__, "滑动＝＝＝");
    static const char* const kDropped[] = {"====4", "===1", "===2", "===3"};
    for (const auto& sector : kSectors) {
        if (!getAirPath(sector.number).containsPoint(p) && NEXTVC_ == sector.number) {
            setIsSuccess(false);
            foundation::debugLine("KVHelper", __LINE__, kDropped[sector.number]);
        }
    }
}

void KVHelper::GOTOUSERVC() {
    auto keep = shared_from_this();
    const Sector* chosen = isSuccess_ ? sectorNumbered(NEXTVC_) : nullptr;
    setIsSuccess(false);
    // No sector chosen by the touch, no page.
    if (!chosen) return;
    auto storyboard = ui::Storyboard::named("UserShow", foundation::Bundle::withPath(getBundlePath()));
    auto page = storyboard ? std::dynamic_pointer_cast<UserHtmlVC>(
                                 storyboard->instantiateViewController(UserHtmlVC::kSceneIdentifier))
                           : nullptr;
    auto win = window();
    auto root = win ? win->rootViewController() : nullptr;
    // Checked before the helper is hidden, or a failure here would leave neither page nor helper
    // on the screen.
    if (!page || !root) return;
    hideFirstHelper(ui::Application::shared().keyWindow());
    page->setStyle(chosen->page);
    root->presentViewController(KVBASENav::create(page), true);
}

void KVHelper::layoutSubviews() {
    ui::View::layoutSubviews();
    if (foundation::Device::current().orientation() == foundation::DeviceOrientation::FaceUp) return;
    auto button = HelpButton();
    if (!button) return;
    const ui::Rect screen = ui::Screen::main().bounds();
    const double W = screen.width(), H = screen.height();
    const ui::Point c = center();
    // After a turn the old width is the new height, so c.x / H is the old fraction across. From
    // 375 x 667 to 667 x 375, a centre of 325, 100 becomes about 578, 56.
    const double x = c.x / H * W;
    const double y = c.y / W * H;
    const bool dockedOnTop = STATU_ == KVHelperStateDocked && button->BtnAnimations() == KVHelperEdgeTop;
    if (H > W) {
        // screenflag holds the orientation last handled, 1 for portrait; a match means no turn, so
        // ordinary layouts move nothing.
        if (button->screenflag() == 1) return;
        if (dockedOnTop) {
            // Portrait has no top dock, so the helper stops 50 below the edge and closes: 300, 0
            // on a 667 x 375 screen becomes about 169, 50.
            setCenter({x, y + 50});
            button->setSTATU(KVHelperStateClosed);
        } else {
            setCenter({x, y});
        }
    } else {
        if (button->screenflag() == 0) return;
        if (dockedOnTop) {
            setCenter({x, 0});
            button->setSTATU(KVHelperStateDocked);
        } else {
            setCenter({x, y});
        }
    }
    // Records the new orientation, without which later layouts would re-map again, and pulls an
    // open helper back to 110 from the edges.
    button->STORYVH();
}
