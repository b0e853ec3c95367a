// The launch controller: the first-run guide on the very first run, the
// launch advert with its advert request on every later run; when either ends,
// the window is handed to the portal page (the initial screen of the
// storyboard "Main").
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/NSObject+HTTP.h"
#include "host/YLADView.h"
#include "host/hDisplayView.h"
#include "platform/net/Error.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

class GuideViewController : public ui::ViewController,
                            public hDisplayViewDelegate,
                            public YLADViewDelegate,
                            public ui::AlertViewDelegate {
public:
    // The tag of the advert request.
    static constexpr long kAdvertRequestTag = 1001;

    static std::shared_ptr<GuideViewController> create();

    // The address the advert opens when tapped, from the advert answer.
    const std::optional<net::URL>& clickURL() const { return clickURL_; }
    void setClickURL(std::optional<net::URL> url) { clickURL_ = std::move(url); }

    void viewDidLoad() override;

    void hDisplayViewGuideComple(const std::shared_ptr<hDisplayView>& view) override;
    void adImageLoadFinish(const std::shared_ptr<YLADView>& adView, const ui::ImageRef& image) override;
    void adImageDidClick(const std::shared_ptr<YLADView>& adView) override;

    // Makes the portal page the key window's root, once: the guide and the
    // advert each end once, but the portal must never be made twice.
    void gotoMainviewController();

    // The answer of the advert request, and its failure.
    void onAdvertInfoLoaded(const HTTPOperation& operation, const nlohmann::json& answer);
    void onAdvertInfoFailed(const HTTPOperation& operation, const net::Error& error);

    // The guide or the advert shown (null once gone, or for the other one).
    std::shared_ptr<hDisplayView> guideView() const { return guide_.lock(); }
    std::shared_ptr<YLADView> advertView() const { return advert_.lock(); }

private:
    std::shared_ptr<GuideViewController> self();
    void sendAdvertRequest();

    std::optional<net::URL> clickURL_;
    std::weak_ptr<hDisplayView> guide_;
    std::weak_ptr<YLADView> advert_;
    HTTPState http_;
    bool wentToMain_ = false;
};
