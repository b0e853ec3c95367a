/*
 * Sets up the process at launch and hands return URLs to the SDK facade. The web user agent comes
 * first, then the window with its root controller, which is in place before the window becomes key
 * and visible.
 */
#include "host/AppDelegate.h"

#include "host/GuideViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "sdk/QXSDK.h"

std::optional<bool> AppDelegate::applicationDidFinishLaunching(ui::Application&) {
    setAppUseragent();
    window_ = ui::Window::create(ui::Screen::main().bounds());
    window_->setBackgroundColor(ui::Color::whiteColor());
    window_->setRootViewController(GuideViewController::create());
    window_->makeKeyAndVisible();
    return true;
}

void AppDelegate::setAppUseragent() {
    std::string agent;
    {
        // A zero-sized web view serves only to run the script and is gone at the end of the block.
        // It has to be asked before the defaults are registered, so that the suffix goes onto the
        // system's own agent.
        auto probe = web::WebView::create(ui::Rect(0, 0, 0, 0));
        agent = probe->stringByEvaluatingScript("navigator.userAgent");
    }
    const std::string text = agent + " qxlum ios";
    foundation::UserDefaults::standard().registerDefaults(
        {{"UserAgent", foundation::PlistValue(text)}, {"User-Agent", foundation::PlistValue(text)}});
}

std::optional<bool> AppDelegate::applicationHandleOpenURL(ui::Application& application, const std::string& url) {
    return QXSDK::application(application, url);
}

std::optional<bool> AppDelegate::applicationOpenURL(ui::Application& application, const std::string& url,
                                                    const std::optional<std::string>& sourceApplication) {
    return QXSDK::application(application, url, sourceApplication);
}
