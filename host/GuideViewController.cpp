/*
 * Runs the launch screen and replaces it with the portal page. Loading the view shows either the
 * guide or the advert, and only the advert path sends a request. Its answer supplies the tap
 * address and the image address, which is passed to the advert view. The end callbacks of both
 * views meet in gotoMainviewController(), where wentToMain_ lets only the first call through.
 */
#include "host/GuideViewController.h"

#include <cstdlib>

#include "host/config.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/NetWorkManager/NSMutableDictionary+HTTP.h"
#include "sdk/NetWoring/QXSettings.h"

namespace {

// The integer value of an answer's entry: a number truncated, or the leading
// decimal integer of a text (blanks and a sign allowed before it); else 0.
long long integerValue(const nlohmann::json& value) {
    // The order of the type checks does not matter, as a JSON value has one type. A status of 200,
    // 200.9 or "200 OK" gives 200, while null, an object or a text without leading digits gives 0.
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) return static_cast<long long>(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return std::strtoll(value.get_ref<const std::string&>().c_str(), nullptr, 10);
    return 0;
}

// A URL made from an answer's text entry; nothing when it is missing or no URL.
std::optional<net::URL> urlEntry(const nlohmann::json& object, const char* key) {
    // An answer without "data" arrives here as null and so yields no address.
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return net::URL::parse(it->get_ref<const std::string&>());
}

}  // namespace

std::shared_ptr<GuideViewController> GuideViewController::create() { return std::make_shared<GuideViewController>(); }

std::shared_ptr<GuideViewController> GuideViewController::self() {
    // shared_from_this() needs an owning shared_ptr, so this cannot be called from the
    // constructor.
    return std::static_pointer_cast<GuideViewController>(shared_from_this());
}

void GuideViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const ui::Rect screen = ui::Screen::main().bounds();
    if (config::shareInstance()->isFirstINstall()) {
        auto guide = hDisplayView::create(ui::Rect(0, 0, screen.width(), screen.height()));
        guide->setDelegate(self());
        view()->addSubview(guide);
        // The view hierarchy owns the guide and guide_ only watches it, so the pointer empties by
        // itself once the guide is removed.
        guide_ = guide;
        return;
    }
    auto advert = YLADView::create();
    advert->setDuration(3);
    advert->setWaitTime(3);
    advert->setSkipType(YLADSkipTypeTimeText);
    advert->setOptions(1);
    advert->setDelegate(self());
    view()->addSubview(advert);
    advert_ = advert;
    // Sent last, because the answer finds its view through advert_.
    sendAdvertRequest();
}

void GuideViewController::sendAdvertRequest() {
    nlohmann::json params = nlohmann::json::object();
    setObjectForField(params, QXSettings::platformAppID(), "appid");
    // Both callbacks hold this strong pointer, so the controller and its http_ outlive the request
    // even if the portal has replaced the screen meanwhile.
    auto me = self();
    // The operation is not kept: it lives on the request queue until it answers.
    POST(
        http_, QXSettings::advertBaseURL() + "index.php?s=/Index/api_advert", params, kAdvertRequestTag, false,
        [me](const HTTPOperation& operation, const nlohmann::json& answer) { me->onAdvertInfoLoaded(operation, answer); },
        [me](const HTTPOperation& operation, const net::Error& error) { me->onAdvertInfoFailed(operation, error); });
}

void GuideViewController::onAdvertInfoLoaded(const HTTPOperation&, const nlohmann::json& answer) {
    if (!answer.is_object()) return;
    auto status = answer.find("status");
    if (status == answer.end() || integerValue(*status) != 200) return;
    // The contains() check is required: operator[] on a const object must not be given a missing
    // key.
    const nlohmann::json data = answer.contains("data") ? answer["data"] : nlohmann::json();
    clickURL_ = urlEntry(data, "url");
    // If the advert has already gone, the image address is dropped. If it is still up, it is told
    // to reload even when the answer held no usable address.
    if (auto advert = advert_.lock()) advert->reloadDataWithURL(urlEntry(data, "image_url"));
}

void GuideViewController::onAdvertInfoFailed(const HTTPOperation&, const net::Error&) {
    // Only informs the person; the move to the portal is left to the advert's own end callback.
    ui::AlertView::create("提示", "请检查网络设置", self(), "确定")->show();
}

void GuideViewController::adImageDidClick(const std::shared_ptr<YLADView>&) {
    // A tap before the answer has arrived, or after one without a valid "url", does nothing.
    if (!clickURL_) return;
    // The click address comes from an unauthenticated answer: only a web
    // address is handed to the system, never one of another app's schemes.
    const std::string& scheme = clickURL_->scheme();
    if (scheme != "http" && scheme != "https") {
        foundation::systemLog("advert click address not opened (not a web address): " + clickURL_->absoluteString());
        return;
    }
    ui::Application::shared().openURL(clickURL_->absoluteString());
}

void GuideViewController::adImageLoadFinish(const std::shared_ptr<YLADView>&, const ui::ImageRef&) {
    gotoMainviewController();
}

void GuideViewController::hDisplayViewGuideComple(const std::shared_ptr<hDisplayView>&) {
    config::shareInstance()->setFirstINstall(true);
    gotoMainviewController();
}

void GuideViewController::gotoMainviewController() {
    if (wentToMain_) return;
    // Set before the lookups below, so a call that finds no portal or window also counts: it logs,
    // leaves the current screen up, and later calls return at once.
    wentToMain_ = true;
    // Replacing the root may drop the last other reference to this controller while its method is
    // still running.
    auto keep = self();  // released with the old root
    auto storyboard = ui::Storyboard::named("Main");
    auto portal = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    auto window = ui::Application::shared().keyWindow();
    if (!portal || !window) {
        foundation::systemLog("the portal page cannot be shown (no storyboard \"Main\" or no key window)");
        return;
    }
    window->setRootViewController(portal);
}
