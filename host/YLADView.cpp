#include "host/YLADView.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/YLWebImage.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace {

// "{375, 667}" → (375, 667); nothing for other text.
std::optional<ui::Size> sizeFromString(const std::string& text) {
    double width = 0;
    double height = 0;
    int consumed = -1;
    if (std::sscanf(text.c_str(), " {%lf ,%lf }%n", &width, &height, &consumed) != 2 || consumed < 0) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(consumed) != text.size()) return std::nullopt;
    return ui::Size{width, height};
}

}  // namespace

std::shared_ptr<YLADView> YLADView::create() {
    auto view = std::make_shared<YLADView>();
    view->defaultConfiguration();
    return view;
}

YLADView::YLADView() = default;

YLADView::~YLADView() {
    foundation::systemLog("销毁");
}

void YLADView::awakeFromNib() {
    ui::ImageView::awakeFromNib();
    defaultConfiguration();
}

std::shared_ptr<YLADView> YLADView::self() {
    return std::static_pointer_cast<YLADView>(shared_from_this());
}

void YLADView::defaultConfiguration() {
    setFlag(false);
    setDuration(5);
    setWaitTime(3);
    setSkipType(YLADSkipTypeTimeText);
    setImage(getLaunchImage());
    setFrame(ui::Screen::main().bounds());
    addQXlogo();
}

void YLADView::setFrame(const ui::Rect& /*frame*/) {
    ui::ImageView::setFrame(ui::Screen::main().bounds());
}

void YLADView::setDuration(unsigned long duration) {
    duration_ = duration < 3 ? 3 : duration;
}

void YLADView::setWaitTime(unsigned long waitTime) {
    waitTime_ = waitTime == 0 ? 1 : waitTime;
    scheduledWaitTimer();
}

std::shared_ptr<ui::TapGestureRecognizer> YLADView::tap() {
    if (!tap_) {
        std::weak_ptr<YLADView> weak = self();
        tap_ = ui::TapGestureRecognizer::create(
            [weak](ui::GestureRecognizer&) {
                if (auto view = weak.lock()) view->tapAction();
            },
            this);
    }
    return tap_;
}

const ui::LayerAnimation& YLADView::transition() {
    if (!transition_) transition_ = ui::LayerAnimation::transition("fade", 0.2);
    return *transition_;
}

std::shared_ptr<ui::Button> YLADView::skipButton() {
    if (!skipButton_) {
        const ui::Rect screen = ui::Screen::main().bounds();
        skipButton_ = ui::Button::create(ui::Rect(screen.size.width - 70, 30, 60, 30));
        skipButton_->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.4));
        skipButton_->layer().setCornerRadius(15);
        skipButton_->setClipsToBounds(true);
        skipButton_->titleLabel().setFont(ui::Font::systemFont(13.5));
        std::weak_ptr<YLADView> weak = self();
        skipButton_->addTarget(
            ui::ControlEventTouchUpInside,
            [weak](ui::Control&) {
                if (auto view = weak.lock()) view->skipAction();
            },
            this);
        addSubview(skipButton_);
    }
    return skipButton_;
}

void YLADView::addQXlogo() {
    const ui::Rect screen = ui::Screen::main().bounds();
    ui::ImageRef logo = ui::Image::named("logo_adver");
    const ui::Size size = logo ? logo->size() : ui::Size{};
    auto logoView = ui::ImageView::create(ui::Rect(screen.size.width / 2 - size.width / 2,
                                                   screen.size.height - size.height, size.width, size.height));
    logoView->setImage(logo);
    addSubview(logoView);
}

ui::ImageRef YLADView::getLaunchImage() {
    const ui::Size screen = ui::Screen::main().bounds().size;
    const std::string orientation =
        ui::isLandscape(ui::Application::shared().statusBarOrientation()) ? "Landscape" : "Portrait";
    auto bundle = foundation::Bundle::main();
    if (!bundle) return nullptr;
    const auto& info = bundle->infoDictionary();
    auto entries = info.find("UILaunchImages");
    if (entries == info.end() || !entries->second.asArray()) return nullptr;

    std::optional<std::string> name;
    for (const auto& entry : *entries->second.asArray()) {
        std::optional<std::string> sizeText = entry.stringAt("UILaunchImageSize");
        std::optional<std::string> entryOrientation = entry.stringAt("UILaunchImageOrientation");
        if (!sizeText || !entryOrientation) continue;
        std::optional<ui::Size> size = sizeFromString(*sizeText);
        if (size && *size == screen && *entryOrientation == orientation) {
            name = entry.stringAt("UILaunchImageName");
        }
    }
    return name ? ui::Image::named(*name) : nullptr;
}

namespace {

// The timer's hold on its view. The timer's handler and its copies run and are
// dropped on the pool's threads, so the last of them may go there; a view is
// released on the main thread only, so the hold hands the view to the main
// queue to let go of it there.
struct MainThreadHold {
    std::shared_ptr<YLADView> view;
    explicit MainThreadHold(std::shared_ptr<YLADView> v) : view(std::move(v)) {}
    MainThreadHold(const MainThreadHold&) = delete;
    MainThreadHold& operator=(const MainThreadHold&) = delete;
    ~MainThreadHold() {
        if (view && !foundation::RunLoop::main().isCurrentThread()) {
            foundation::dispatch::mainAsync([released = std::move(view)] {});
        }
    }
};

}  // namespace

std::unique_ptr<foundation::dispatch::DispatchTimer> YLADView::startTimer(void (YLADView::*tick)(),
                                                                          std::uint64_t YLADView::*generation) {
    // The timer holds the view until it is cancelled. A tick on its way to the
    // main queue does not: the view it finds there is only taken on the main
    // thread, and a view that has gone meanwhile has no tick to run.
    auto hold = std::make_shared<const MainThreadHold>(self());
    std::weak_ptr<YLADView> weak = hold->view;
    auto handler = [hold, weak, tick, generation, current = this->*generation] {
        (void)hold;  // kept for as long as the timer keeps the handler
        foundation::dispatch::mainAsync([weak, tick, generation, current] {
            auto view = weak.lock();
            if (view && (*view).*generation == current) ((*view).*tick)();
        });
    };
    auto timer = std::make_unique<foundation::dispatch::DispatchTimer>(1.0, handler);
    timer->resume();
    // The first tick comes at once, the later ones every second.
    foundation::dispatch::globalAsync(handler);
    return timer;
}

void YLADView::cancelWaitTimer() {
    ++waitGeneration_;
    timer_wait_.reset();
}

void YLADView::cancelTimer() {
    ++timerGeneration_;
    timer_.reset();
}

void YLADView::scheduledWaitTimer() {
    cancelWaitTimer();
    timer_wait_ = startTimer(&YLADView::waitTick, &YLADView::waitGeneration_);
}

void YLADView::waitTick() {
    if (waitTime_ == 0) {
        cancelWaitTimer();
        setFlag(true);
        dismiss();
    } else {
        --waitTime_;
    }
}

void YLADView::scheduledTimer() {
    cancelWaitTimer();
    // A second image for the same advert replaces the running countdown
    // rather than adding another.
    cancelTimer();
    timer_ = startTimer(&YLADView::countdownTick, &YLADView::timerGeneration_);
}

void YLADView::countdownTick() {
    if (duration_ == 0) {
        cancelTimer();
        dismiss();
    }
    showSkipBtnTitleTime(static_cast<long>(duration_));
    if (duration_ > 0) --duration_;
}

void YLADView::showSkipBtnTitleTime(long seconds) {
    switch (skipType_) {
        case YLADSkipTypeHidden:
            skipButton()->setHidden(true);
            break;
        case YLADSkipTypeTime:
            skipButton()->setHidden(false);
            skipButton()->setTitle(std::to_string(seconds) + " S");
            break;
        case YLADSkipTypeText:
            skipButton()->setHidden(false);
            skipButton()->setTitle("跳过");
            break;
        case YLADSkipTypeTimeText:
            skipButton()->setHidden(false);
            skipButton()->setTitle(std::to_string(seconds) + " 跳过");
            break;
        default:
            break;
    }
}

void YLADView::skipAction() {
    if (skipType_ == YLADSkipTypeTime) return;
    cancelTimer();
    dismiss();
}

void YLADView::tapAction() {
    if (duration_ == 0) return;
    if (auto d = delegate()) d->adImageDidClick(self());
}

void YLADView::dismiss() {
    // Every road to the end comes here; the advert goes and tells its owner
    // once, however many of them are taken.
    if (dismissing_) return;
    dismissing_ = true;
    ui::Animation::animate(
        0.6, 0, ui::AnimationOptionCurveEaseOut,
        [this] {
            setTransform(ui::AffineTransform::scale(1.1, 1.1));
            setAlpha(0);
        },
        [view = self()](bool) {
            view->removeFromSuperview();
            if (auto d = view->delegate()) d->adImageLoadFinish(view, nullptr);
        });
}

void YLADView::reloadDataWithURL(const std::optional<net::URL>& url) {
    if (!url) {
        cancelWaitTimer();
        dismiss();
        return;
    }
    url_ = url;
    std::weak_ptr<YLADView> weak = self();
    YLWebImage::downloadImageWithURL(url, options_, [weak](ui::ImageRef image) {
        if (auto view = weak.lock()) view->onAdvertImageLoaded(image);
    });
}

void YLADView::onAdvertImageLoaded(const ui::ImageRef& image) {
    // An image after the wait ran out, or once the advert is going, is dropped.
    if (!image || flag_ || dismissing_) return;
    setImage(image);
    setUserInteractionEnabled(true);
    const auto& recognizers = gestureRecognizers();
    if (std::find(recognizers.begin(), recognizers.end(), tap()) == recognizers.end()) addGestureRecognizer(tap());
    layer().addAnimation(transition(), "transition");
    scheduledTimer();
}
