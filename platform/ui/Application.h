// The application object: its delegate, its windows and key window, the alerts
// on screen, the first responder, opening URLs, the network activity
// indicator flag and the interface (status-bar) orientation.
//
// Opening a URL: other apps on the device are stood in for by URL handlers
// registered by scheme; openURL hands the URL to the handler of its scheme and
// a URL of an unknown scheme (or text that is no URL) opens nothing. The
// system opening this application with a URL is receiveOpenURL, which calls
// the delegate's open-URL operations. A stand-in app that shows a screen shows
// it in a window marked as another app's, which puts that app in front of the
// application while the window is visible.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"

namespace ui {

class Application;
class Window;
class AlertView;
class View;

enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };
bool isLandscape(InterfaceOrientation o);

// Every operation is optional; nothing means the delegate does not answer.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual std::optional<bool> applicationDidFinishLaunching(Application&) { return std::nullopt; }
    virtual std::optional<bool> applicationHandleOpenURL(Application&, const std::string& /*url*/) {
        return std::nullopt;
    }
    virtual std::optional<bool> applicationOpenURL(Application&, const std::string& /*url*/,
                                                   const std::optional<std::string>& /*sourceApplication*/) {
        return std::nullopt;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
};

class Application {
public:
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    // Start: set the delegate, tell it the launch finished and become active.
    // Returns the delegate's answer (true when it does not answer).
    bool launch(std::shared_ptr<ApplicationDelegate> delegate);

    // ---- windows ------------------------------------------------------------
    // The application's key window (never a window of another app).
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    // Live windows, back to front (by level, then the order they were shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    // The windows on screen, back to front: the visible windows of the other
    // app in front while there is one, else the application's visible windows.
    std::vector<std::shared_ptr<Window>> visibleWindows() const;
    // Whether another app of the phone is in front of the application (one of
    // its windows is visible).
    bool isOtherAppInFront() const;

    // ---- alerts ---------------------------------------------------------------
    // Alerts on screen, bottom to top. While another app is in front the
    // application's alerts wait behind it: none is on screen, and they come
    // back, in their order, when the application is in front again.
    const std::vector<std::shared_ptr<AlertView>>& alerts() const;
    std::shared_ptr<AlertView> topAlert() const;
    // Every alert the application has shown and not dismissed, also those
    // waiting behind another app, bottom to top.
    const std::vector<std::shared_ptr<AlertView>>& shownAlerts() const { return alerts_; }

    // ---- keyboard focus -------------------------------------------------------
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

    // ---- URLs -----------------------------------------------------------------
    // A stand-in for another app: it answers whether it took the URL.
    using URLHandler = std::function<bool(const std::string& url)>;
    void registerURLHandler(const std::string& scheme, URLHandler handler);
    void unregisterURLHandler(const std::string& scheme);
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    // URLs handed to a handler, in order.
    const std::vector<std::string>& openedURLs() const { return opened_; }
    // The system opens this application with `url`: the delegate's
    // applicationOpenURL (with the source application), else its
    // applicationHandleOpenURL. Returns the delegate's answer (false when it
    // answers neither).
    bool receiveOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication);

    // ---- status bar ---------------------------------------------------------
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    // Rotate the interface: the screen bounds swap between portrait and
    // landscape, every window that filled the screen is resized to it, and
    // every view is asked for a layout pass.
    void setStatusBarOrientation(InterfaceOrientation orientation);

    // ---- run ------------------------------------------------------------------
    // Lay out every window that needs it (the layout pass of the run loop).
    void layoutIfNeeded();

    // Tests: forget the delegate, windows, alerts, focus, URL handlers and
    // opened URLs; portrait orientation.
    void resetForTesting();

    // ---- bookkeeping (windows, alerts, text fields) -------------------------
    void registerWindow(const std::shared_ptr<Window>& window);
    void unregisterWindow(const Window* window);
    void setKeyWindow(const std::shared_ptr<Window>& window);
    void clearKeyWindow(const Window* window);
    void addAlert(const std::shared_ptr<AlertView>& alert);
    void removeAlert(const AlertView* alert);
    void setFirstResponder(const std::shared_ptr<View>& view);
    void scheduleLayout();
    unsigned long long nextOrderStamp() { return ++orderCounter_; }

private:
    Application() = default;
    static std::optional<std::string> schemeOf(const std::string& url);
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    std::vector<std::shared_ptr<AlertView>> alerts_;
    std::weak_ptr<View> firstResponder_;
    std::map<std::string, URLHandler> handlers_;
    std::vector<std::string> opened_;
    bool networkActivity_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool layoutScheduled_ = false;
    unsigned long long orderCounter_ = 0;
};

}  // namespace ui
