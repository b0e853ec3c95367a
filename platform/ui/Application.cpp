/*
 * Holds the application-wide state that windows, alerts and views share, and answers what is on
 * screen from it. Windows, the key window and the first responder are held weakly, while alerts
 * and the delegate are owned. A visible window of another app switches visibleWindows() and
 * alerts() away from the application's own content without altering the stored lists. Layout
 * requests are gathered into one pass posted to the main run loop, and URLs are routed by
 * lower-case scheme in one direction and through the delegate in the other.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

// Allocated once and not deleted, so code running during static destruction can still reach it.
Application& Application::shared() {
    static Application* app = new Application();  // lives until the process ends
    return *app;
}

// A null delegate counts as a successful launch and gets no callbacks. The become-active call
// follows even when the launch answer is false.
bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
    if (!delegate_) return true;
    // A callback may replace the delegate through setDelegate; this reference keeps the object
    // alive until both calls are done.
    auto keep = delegate_;
    bool result = keep->applicationDidFinishLaunching(*this).value_or(true);
    keep->applicationDidBecomeActive(*this);
    return result;
}

// ---- windows ----------------------------------------------------------------------

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    // A window may be registered repeatedly; a second entry would make it appear twice in
    // windows().
    for (const auto& w : windows_)
        if (w.lock() == window) return;
    windows_.push_back(window);
}

void Application::unregisterWindow(const Window*) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                   windows_.end());
}

// Builds a snapshot of strong references, so callers can walk it while windows are registered or
// dropped. Level outranks stamp: level 0 with stamp 9 sorts behind level 1 with stamp 2.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& w : windows_)
        if (auto s = w.lock()) out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
        return a->orderStamp() < b->orderStamp();
    });
    return out;
}

std::vector<std::shared_ptr<Window>> Application::visibleWindows() const {
    auto all = windows();
    const bool otherApp = isOtherAppInFront();
    // Exactly one side survives: with another app in front only its visible windows stay,
    // otherwise only the application's own.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [otherApp](const auto& w) { return w->isHidden() || w->belongsToOtherApp() != otherApp; }),
              all.end());
    return all;
}

bool Application::isOtherAppInFront() const {
    for (const auto& w : windows_)
        if (auto s = w.lock(); s && s->belongsToOtherApp() && !s->isHidden()) return true;
    return false;
}

// A window of another app leaves the current key window in place, whereas a null pointer clears
// it.
void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    if (window && window->belongsToOtherApp()) return;  // another app's window is its own app's
    keyWindow_ = window;
}

void Application::clearKeyWindow(const Window* window) {
    // Compared first so that a window giving up key status late does not clear a newer key window.
    if (keyWindow_.lock().get() == window) keyWindow_.reset();
}

// ---- alerts and focus -----------------------------------------------------------------

const std::vector<std::shared_ptr<AlertView>>& Application::alerts() const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::vector<std::shared_ptr<AlertView>> none;
    return isOtherAppInFront() ? none : alerts_;
}

std::shared_ptr<AlertView> Application::topAlert() const {
    const auto& onScreen = alerts();
    return onScreen.empty() ? nullptr : onScreen.back();
}

void Application::addAlert(const std::shared_ptr<AlertView>& alert) {
    // Adding an alert that is already listed moves it to the top instead of listing it twice.
    removeAlert(alert.get());
    alerts_.push_back(alert);
}

void Application::removeAlert(const AlertView* alert) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const auto& a) { return a.get() == alert; });
    // An alert not in the list is ignored, which addAlert relies on for new alerts.
    if (it == alerts_.end()) return;
    auto keep = *it;  // the caller may be the alert itself
    alerts_.erase(it);
}

void Application::setFirstResponder(const std::shared_ptr<View>& view) { firstResponder_ = view; }

// ---- URLs -------------------------------------------------------------------------------

std::optional<std::string> Application::schemeOf(const std::string& url) {
    // Text that does not form a URL (characters a URL cannot hold, a broken
    // percent escape) has no scheme.
    static const std::string forbidden = " \"<>\\^`{|}";
    for (std::size_t i = 0; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F || forbidden.find(static_cast<char>(c)) != std::string::npos) return std::nullopt;
        // Both hex digits must exist: in "a:%4" the escape starts at index 2 and 2 + 2 reaches the
        // size 4, so the text is refused; "a:%41" passes.
        if (c == '%' && (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(url[i + 2]))))
            return std::nullopt;
    }
    auto colon = url.find(':');
    // A scheme must be non-empty and start with a letter, so ":x" and "1a:x" have none.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        // Lower-cased to match the keys made by registerURLHandler: "Tel:123" gives "tel".
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

void Application::registerURLHandler(const std::string& scheme, URLHandler handler) {
    std::string key;
    for (char c : scheme) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An empty handler removes the entry, which is how unregisterURLHandler works.
    if (handler) handlers_[key] = std::move(handler);
    else handlers_.erase(key);
}

void Application::unregisterURLHandler(const std::string& scheme) { registerURLHandler(scheme, {}); }

// Tells only that a handler is registered; openURL can still return false if that handler
// declines.
bool Application::canOpenURL(const std::string& url) const {
    auto scheme = schemeOf(url);
    return scheme && handlers_.count(*scheme) > 0;
}

bool Application::openURL(const std::string& url) {
    auto scheme = schemeOf(url);
    if (!scheme) return false;
    auto it = handlers_.find(*scheme);
    if (it == handlers_.end()) return false;
    // Copied so that a handler can unregister or replace itself while it runs. Only a URL it
    // accepts is added to the opened list.
    auto handler = it->second;
    if (!handler(url)) return false;
    opened_.push_back(url);
    return true;
}

bool Application::receiveOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication) {
    auto d = delegate_;
    if (!d) return false;
    // The test is whether there is an answer, not whether it is true: an explicit false ends here
    // and the second operation is not asked.
    if (auto answer = d->applicationOpenURL(*this, url, sourceApplication)) return *answer;
    if (auto answer = d->applicationHandleOpenURL(*this, url)) return *answer;
    return false;
}

// ---- orientation and layout ---------------------------------------------------------

namespace {
void markForLayout(View& view) {
    view.setNeedsLayout();
    for (const auto& v : view.subviews()) markForLayout(*v);
}
}  // namespace

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    // Read before orientation_ changes, because the screen bounds follow the orientation. The old
    // bounds identify the windows that filled the screen; others keep their frame.
    Rect before = Screen::main().bounds();
    orientation_ = orientation;
    Rect after = Screen::main().bounds();
    for (auto& w : windows()) {
        if (!(before == after) && w->frame() == before) {
            w->setFrame(after);
            // Controllers' views that filled the window follow it.
            for (auto vc = w->rootViewController(); vc; vc = vc->presentedViewController())
                if (vc->isViewLoaded() && vc->view()->frame() == before) vc->view()->setFrame(after);
        }
        // Done even when the bounds stay equal, so each window's whole view tree gets a layout
        // request on every call.
        markForLayout(*w);
    }
}

void Application::scheduleLayout() {
    // Repeated requests before the pass share one posted callback.
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    foundation::RunLoop::main().post([] { Application::shared().layoutIfNeeded(); });
}

void Application::layoutIfNeeded() {
    // Cleared before the windows are laid out, so a request made during the pass can post another.
    layoutScheduled_ = false;
    for (auto& w : windows()) w->layoutIfNeeded();
}

void Application::resetForTesting() {
    delegate_.reset();
    windows_.clear();
    keyWindow_.reset();
    alerts_.clear();
    firstResponder_.reset();
    handlers_.clear();
    opened_.clear();
    networkActivity_ = false;
    orientation_ = InterfaceOrientation::Portrait;
    // Appearance and animation records are process-wide state kept outside this object, so they
    // need their own resets.
    BarButtonItem::resetAppearance();
    Animation::clearRecords();
}

}  // namespace ui
