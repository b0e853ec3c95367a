// The SDK's login panel as a host sees it. It opens in a window of its own at
// alert level over everything else, first asks the SDK server whether a newer
// game version exists (offering the download, forced or optional), then shows
// the login view in the layout the stored login state asks for: the login
// form, or an automatic login with the stored account. Every failed attempt
// reaches the callers at once while the panel stays open; a successful login
// reaches them once, after which the panel closes and hands the screen back to
// the window that was key before.
//
// At most one panel is open at a time: opening again while a panel is open
// brings that panel to the front and adds the new caller to it, so every
// caller hears each outcome of that panel. A caller that names itself (what
// asks for the login, with which callbacks) joins a panel once: asking again
// while it is in the open panel adds nothing, so it hears each outcome once.
// Closing (the close control, a
// successful login, or leaving the retry offer) puts the previous key window
// back at its own window level, makes it key again and shows its floating
// helpers again.
//
// The panel owns its window and the window owns the panel as its root view
// controller; closing drops the window, which ends both. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/Model/VersionInfo.h"
#include "sdk/view/KVBASEVC.h"
#include "sdk/view/KVLoginView.h"
#include "sdk/view/KVLoginViewDelegate.h"

// The panel's alerts (tags).
constexpr int KVNetworkRetryAlertTag = 1234;
constexpr int KVForcedUpdateAlertTag = 2345;
constexpr int KVOptionalUpdateAlertTag = 3456;

class KVAlterLoginVC : public KVBASEVC, public KVLoginViewDelegate {
public:
    using Text = std::optional<std::string>;
    using SuccessBlock = std::function<void(const Text& loginTime, const Text& userName, const Text& sign)>;
    using FailedBlock = std::function<void(const Text& message, const Text& code)>;
    // Who asks for the login; compared by identity. Empty: an unnamed caller,
    // a new one at each opening.
    using Caller = std::shared_ptr<const void>;

    // The scene's identifier in the storyboard "UserShow".
    static constexpr const char* kSceneIdentifier = "KVAlterLoginVC";
    // The code text the callers get when the player leaves the retry offer of
    // a version check that could not reach the server.
    static constexpr const char* kNoConnectionCode = "501";

    // Registers the scene "KVAlterLoginVC" of the storyboard "UserShow" for
    // the bundle at `bundlePath` (the SDK's set-up routine does it).
    static void registerScene(const std::string& bundlePath);

    // Opens a new panel, or joins the one already open (see above); a
    // `caller` already in the open panel only brings it to the front. Returns
    // at once; the outcome arrives through the callbacks. Missing callbacks
    // are skipped.
    static void loadAlterLoginVCResultSuccess(SuccessBlock success, FailedBlock failed, Caller caller = {});
    // The panel now open, if any.
    static std::shared_ptr<KVAlterLoginVC> openPanel();

    // Whether `caller` is among the panel's callers.
    bool hasCaller(const Caller& caller) const;
    // Takes `caller` out of the panel: it hears nothing more of it.
    void removeCaller(const Caller& caller);

    static std::shared_ptr<KVAlterLoginVC> create();
    KVAlterLoginVC();

    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;

    // Hides the spinner and shows the login view in the layout of the stored
    // login state (the form, or an automatic login with the stored account;
    // the form with the stored name when no password is stored).
    void addLoginView();
    // Sends the version request.
    void checkVersion();
    // Shows the update offer (forced or optional) of gameInfo.
    void showRefreshAlter();
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    // Hands the update address to the application to open.
    void openUrlSafari();

    void kvLoginViewLoginSuccessLogintime(const Text& logintime, const Text& userName, const Text& sign) override;
    void kvLoginViewLoginFaildeMessage(const Text& message, const Text& code) override;

    // The close control: ends the panel without a callback.
    void dismiss();

    // ---- fields -------------------------------------------------------------
    std::shared_ptr<KVLoginView> loginView() const { return loginView_.lock(); }
    void setLoginView(const std::shared_ptr<KVLoginView>& view) { loginView_ = view; }
    const std::shared_ptr<ui::Window>& priviesWindow() const { return priviesWindow_; }
    const std::shared_ptr<ui::Window>& keyWindow() const { return keyWindow_; }
    const std::shared_ptr<VersionInfo>& gameInfo() const { return gameInfo_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return activityView_; }
    std::shared_ptr<ui::Button> closeButton() const { return closeButton_.lock(); }
    void setCloseButton(const std::shared_ptr<ui::Button>& button) { closeButton_ = button; }
    // Whether the panel has closed.
    bool isClosed() const { return closed_; }

private:
    std::shared_ptr<KVAlterLoginVC> self();
    void addCaller(Caller caller, SuccessBlock success, FailedBlock failed);
    void open();
    void onVersionChecked(const std::shared_ptr<VersionInfo>& info);
    void onVersionCheckFailed(const Text& message);
    void showAlert(int tag, const std::string& message, const std::string& first,
                   std::vector<std::string> others = {});
    void removeSpinner();
    // Ends the panel and hands the screen back to the previous key window.
    void close();

    std::weak_ptr<KVLoginView> loginView_;
    std::shared_ptr<ui::Window> priviesWindow_;
    double previousLevel_ = ui::WindowLevelNormal;
    std::shared_ptr<ui::Window> keyWindow_;
    std::shared_ptr<VersionInfo> gameInfo_;
    std::shared_ptr<ui::ActivityIndicatorView> activityView_;
    std::weak_ptr<ui::Button> closeButton_;
    std::weak_ptr<ui::AlertView> alert_;
    struct Callbacks {
        Caller caller;
        SuccessBlock success;
        FailedBlock failed;
    };
    std::vector<Callbacks> callers_;
    bool closed_ = false;
};
