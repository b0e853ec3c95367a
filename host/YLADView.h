// The full-screen launch advert: the launch image with a logo while it waits
// for the address of an advert image, then the advert image faded in with a
// countdown on a skip button, then a zoom-and-fade away. A tap on the shown
// advert is reported to the owner, and so is the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/net/URL.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"

class YLADView;

// Look and action of the skip button.
enum YLADSkipType : unsigned long {
    YLADSkipTypeHidden = 0,    // the button is hidden
    YLADSkipTypeTime = 1,      // "%ld S"; a press does nothing
    YLADSkipTypeText = 2,      // "跳过"; a press skips
    YLADSkipTypeTimeText = 3,  // "%ld 跳过"; a press skips
};

// Both operations are optional; the defaults do nothing.
class YLADViewDelegate {
public:
    virtual ~YLADViewDelegate() = default;
    // The advert has gone (always with no image).
    virtual void adImageLoadFinish(const std::shared_ptr<YLADView>& /*adView*/, const ui::ImageRef& /*image*/) {}
    // The player tapped the shown advert.
    virtual void adImageDidClick(const std::shared_ptr<YLADView>& /*adView*/) {}
};

class YLADView : public ui::ImageView {
public:
    // A configured advert view (the launch image, the logo, the wait running).
    static std::shared_ptr<YLADView> create();
    YLADView();
    ~YLADView() override;

    // A view made from a nib configures itself here.
    void awakeFromNib() override;

    // Load and show the advert image at `url`; a missing URL ends the advert.
    void reloadDataWithURL(const std::optional<net::URL>& url);

    // YES once the wait has run out; an image that arrives afterwards is dropped.
    bool flag() const { return flag_; }
    void setFlag(bool flag) { flag_ = flag; }
    // Seconds of the countdown; at least 3 is stored.
    unsigned long duration() const { return duration_; }
    void setDuration(unsigned long duration);
    // Seconds to wait for the image; 0 is stored as 1. Restarts the wait.
    unsigned long waitTime() const { return waitTime_; }
    void setWaitTime(unsigned long waitTime);
    // YLWebImage options for the advert image.
    unsigned long options() const { return options_; }
    void setOptions(unsigned long options) { options_ = options; }
    // A YLADSkipType (other values: no button).
    unsigned long skipType() const { return skipType_; }
    void setSkipType(unsigned long skipType) { skipType_ = skipType; }
    std::shared_ptr<YLADViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<YLADViewDelegate>& delegate) { delegate_ = delegate; }
    // The address last given to reloadDataWithURL.
    const std::optional<net::URL>& url() const { return url_; }
    // Kept for the owner; the view does not read it.
    const std::optional<net::URL>& clickURL() const { return clickURL_; }
    void setClickURL(std::optional<net::URL> clickURL) { clickURL_ = std::move(clickURL); }

    // Made on first use.
    std::shared_ptr<ui::TapGestureRecognizer> tap();
    const ui::LayerAnimation& transition();
    std::shared_ptr<ui::Button> skipButton();

    // Every frame given to the view becomes the main screen's bounds.
    void setFrame(const ui::Rect& frame) override;
    std::string typeName() const override { return "YLADView"; }

    // The countdown and wait, the button and its actions, the end.
    void scheduledWaitTimer();
    void scheduledTimer();
    void showSkipBtnTitleTime(long seconds);
    void skipAction();
    void tapAction();
    void dismiss();
    void addQXlogo();
    // The launch image of the information list for the screen's size and
    // orientation, or nothing.
    static ui::ImageRef getLaunchImage();

private:
    void defaultConfiguration();
    void onAdvertImageLoaded(const ui::ImageRef& image);
    void waitTick();
    void countdownTick();
    void cancelWaitTimer();
    void cancelTimer();
    std::shared_ptr<YLADView> self();
    // A timer that calls `tick` on the main queue at once and then every second
    // while `generation` still equals the one given.
    std::unique_ptr<foundation::dispatch::DispatchTimer> startTimer(void (YLADView::*tick)(),
                                                                    std::uint64_t YLADView::*generation);

    bool flag_ = false;
    unsigned long duration_ = 5;
    unsigned long waitTime_ = 3;
    unsigned long options_ = 0;
    unsigned long skipType_ = YLADSkipTypeTimeText;
    std::weak_ptr<YLADViewDelegate> delegate_;
    std::optional<net::URL> url_;
    std::optional<net::URL> clickURL_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::optional<ui::LayerAnimation> transition_;
    std::shared_ptr<ui::Button> skipButton_;
    std::unique_ptr<foundation::dispatch::DispatchTimer> timer_;
    std::unique_ptr<foundation::dispatch::DispatchTimer> timer_wait_;
    // Bumped on every cancel, so that a tick already on its way is dropped.
    std::uint64_t timerGeneration_ = 0;
    std::uint64_t waitGeneration_ = 0;
    // Set when the advert starts to go: it goes, and tells its owner, once.
    bool dismissing_ = false;
};
