// The application delegate: at launch it registers the web user agent of the
// process, makes the window and puts the launch controller in it. Its two
// open-URL callbacks pass the URL (and the opening application) on to the
// SDK facade, whose return-URL operations take the payment apps' answers, and
// answer what the facade answers: a URL that is no payment app's answer for
// this application is refused.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

class AppDelegate : public ui::ApplicationDelegate {
public:
    std::shared_ptr<ui::Window> window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }

    std::optional<bool> applicationDidFinishLaunching(ui::Application& application) override;
    std::optional<bool> applicationHandleOpenURL(ui::Application& application, const std::string& url) override;
    std::optional<bool> applicationOpenURL(ui::Application& application, const std::string& url,
                                           const std::optional<std::string>& sourceApplication) override;

    // Registers "<the system web agent> qxlum ios" under "UserAgent" and
    // "User-Agent" in the user defaults' registration domain (not persisted),
    // so that every web view made afterwards sends it.
    static void setAppUseragent();

private:
    std::shared_ptr<ui::Window> window_;
};
