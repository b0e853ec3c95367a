/*
 * Runs one login panel from opening to closing. The static entry point joins the open panel or
 * instantiates the scene, and open() puts it in a window; viewDidLoad then starts the version
 * check, whose answer leads to the login view, an update alert or a retry alert. Alert buttons and
 * the login view's reports come back through the delegate methods, which pass outcomes on to
 * callers_. Each way out goes through close(), which sets closed_; late answers and repeated
 * events test that flag and do nothing.
 */
#include "sdk/view/KVAlterLoginVC.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/Model/ShareValeKeys.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"

namespace {

constexpr const char* kStoryboard = "UserShow";
constexpr const char* kFirstStartKey = "QXSDKFirstStart";
constexpr const char* kAlertTitle = "温馨提示";

const ui::Size kLoginViewSize{300, 280};
const ui::Size kCloseSize{44, 30};

// The panel that is open now; the panel's own window keeps it alive.
std::weak_ptr<KVAlterLoginVC>& currentPanel() {
    // A weak reference, so this record does not prolong the panel's life; lock() gives null once
    // the panel is gone.
    static std::weak_ptr<KVAlterLoginVC> panel;
    return panel;
}

// The scene's view: a clear full-screen view with the login view in its
// middle and the close control at the login view's top-right corner.
ui::ViewRef buildPanelView(KVAlterLoginVC& panel) {
    const ui::Rect screen = ui::Screen::main().bounds();
    auto root = ui::View::create(screen);
    // Centred on the screen: with a width of 320 points the left edge is (320 - 300) / 2 = 10.
    const ui::Rect loginFrame{(screen.width() - kLoginViewSize.width) / 2,
                              (screen.height() - kLoginViewSize.height) / 2, kLoginViewSize.width,
                              kLoginViewSize.height};
    auto login = KVLoginView::create(loginFrame);
    root->addSubview(login);
    panel.setLoginView(login);

    // The right edges coincide: with the login view at x = 10, the control starts at 10 + 300 - 44
    // = 266.
    auto close = ui::Button::create(
        {loginFrame.maxX() - kCloseSize.width, loginFrame.y(), kCloseSize.width, kCloseSize.height});
    close->setTitle(std::string("关闭"));
    // Weak, because the panel holds its view, the view holds the button and the button holds this
    // action; a strong pointer would close a cycle and keep the panel alive.
    std::weak_ptr<ui::ViewController> weak = panel.shared_from_this();
    close->addTarget(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto vc = std::static_pointer_cast<KVAlterLoginVC>(weak.lock())) vc->dismiss();
    });
    // Added after the login view so that it lies on top where the two overlap.
    root->addSubview(close);
    panel.setCloseButton(close);
    return root;
}

}  // namespace

void KVAlterLoginVC::registerScene(const std::string& bundlePath) {
    ui::Storyboard::registerControllerScene<KVAlterLoginVC>(bundlePath, kStoryboard, kSceneIdentifier,
                                                            buildPanelView);
}

std::shared_ptr<KVAlterLoginVC> KVAlterLoginVC::create() { return std::make_shared<KVAlterLoginVC>(); }

KVAlterLoginVC::KVAlterLoginVC() = default;

// Needs a shared_ptr that already owns the panel: calling it from the constructor would throw
// std::bad_weak_ptr.
std::shared_ptr<KVAlterLoginVC> KVAlterLoginVC::self() {
    return std::static_pointer_cast<KVAlterLoginVC>(shared_from_this());
}

std::shared_ptr<KVAlterLoginVC> KVAlterLoginVC::openPanel() { return currentPanel().lock(); }

void KVAlterLoginVC::loadAlterLoginVCResultSuccess(SuccessBlock success, FailedBlock failed, Caller caller) {
    if (auto open = openPanel()) {
        // One panel at a time: the caller joins the panel on screen, once.
        if (!open->hasCaller(caller)) open->addCaller(std::move(caller), std::move(success), std::move(failed));
        if (open->keyWindow_) open->keyWindow_->makeKeyAndVisible();
        return;
    }
    auto& app = ui::Application::shared();
    hideFirstHelper(app.keyWindow());

    auto storyboard = ui::Storyboard::named(kStoryboard, foundation::Bundle::withPath(getBundlePath()));
    // The dynamic cast also gives null for a scene of another class, so a missing storyboard, a
    // missing scene and a wrong type all end in the log line below.
    auto panel = storyboard ? std::dynamic_pointer_cast<KVAlterLoginVC>(
                                  storyboard->instantiateViewController(kSceneIdentifier))
                            : nullptr;
    if (!panel) {
        foundation::systemLog("login panel: the scene \"KVAlterLoginVC\" of \"UserShow\" is missing");
        return;
    }
    // Attached before open(), so that any outcome from then on finds its caller.
    panel->addCaller(std::move(caller), std::move(success), std::move(failed));
    // Read before open() makes the panel's own window key; afterwards the application would name
    // that window, and close() could not go back to the earlier one.
    panel->priviesWindow_ = app.keyWindow();
    if (panel->priviesWindow_) panel->previousLevel_ = panel->priviesWindow_->windowLevel();
    panel->open();
}

// Appends without looking for duplicates; the joining path asks hasCaller first. Outcomes are
// delivered in the order of this list.
void KVAlterLoginVC::addCaller(Caller caller, SuccessBlock success, FailedBlock failed) {
    callers_.push_back({std::move(caller), std::move(success), std::move(failed)});
}

bool KVAlterLoginVC::hasCaller(const Caller& caller) const {
    // Two empty pointers compare equal, so without this test a second unnamed caller would be
    // taken for the first and its callbacks dropped.
    if (!caller) return false;
    return std::any_of(callers_.begin(), callers_.end(), [&](const Callbacks& c) { return c.caller == caller; });
}

void KVAlterLoginVC::removeCaller(const Caller& caller) {
    // An empty caller would match each unnamed entry and remove them all.
    if (!caller) return;
    std::erase_if(callers_, [&](const Callbacks& c) { return c.caller == caller; });
}

void KVAlterLoginVC::open() {
    // Recorded before the window is shown, so that a login call made while the view loads joins
    // this panel instead of opening another.
    currentPanel() = self();
    auto window = ui::Window::create(ui::Screen::main().bounds());
    window->setBackgroundColor(ui::Color::blackColor().withAlpha(0.3));
    window->setRootViewController(self());
    window->setWindowLevel(ui::WindowLevelAlert);
    keyWindow_ = window;
    window->makeKeyAndVisible();
}

void KVAlterLoginVC::viewWillAppear(bool animated) {
    KVBASEVC::viewWillAppear(animated);
    hiddenNavBar(true);
}

void KVAlterLoginVC::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::clearColor());

    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
    spinner->setColor(ui::Color::blackColor());
    spinner->setCenter(root->center());
    root->addSubview(spinner);
    spinner->startAnimating();
    activityView_ = spinner;

    if (auto login = loginView()) {
        // The aliasing constructor shares ownership with the panel while pointing at its delegate
        // base, so no second reference count arises.
        login->setDelegate(std::shared_ptr<KVLoginViewDelegate>(self(), static_cast<KVLoginViewDelegate*>(this)));
        login->layer().setCornerRadius(8);
        // Stays hidden until addLoginView, which runs only once the version question is settled.
        login->setHidden(true);
    }

    auto& defaults = foundation::UserDefaults::standard();
    // The flag makes this a one-time step: the first start writes "-1" as the game version, and
    // later starts leave the stored version alone.
    if (!defaults.boolean(kFirstStartKey)) {
        defaults.setBool(kFirstStartKey, true);
        defaults.setString(kGameVersionKey, std::string("-1"));
    }
    checkVersion();
}

void KVAlterLoginVC::checkVersion() {
    // A fresh object for each check, so a retry carries over nothing from an earlier answer, and
    // onVersionChecked can fill it without a null test.
    gameInfo_ = std::make_shared<VersionInfo>();
    // Weakly: a panel closed meanwhile has gone and hears nothing.
    std::weak_ptr<KVAlterLoginVC> weak = self();
    getCurrentGameVersionsuccess(
        [weak](std::shared_ptr<VersionInfo> info) {
            if (auto me = weak.lock()) me->onVersionChecked(info);
        },
        [weak](const Text& message) {
            if (auto me = weak.lock()) me->onVersionCheckFailed(message);
        });
}

void KVAlterLoginVC::onVersionChecked(const std::shared_ptr<VersionInfo>& info) {
    if (closed_) return;  // the panel went while the request was under way
    // A missing answer counts as no update. Otherwise the values are copied into gameInfo_, from
    // which showRefreshAlter and openUrlSafari read.
    if (info && info->isNeedUpdate()) {
        gameInfo_->setIsNeedUpdate(true);
        gameInfo_->setIsForce(info->isForce());
        gameInfo_->setUpUrl(info->upUrl());
        gameInfo_->setGameVersion(info->gameVersion());
        showRefreshAlter();
    } else {
        addLoginView();
    }
}

void KVAlterLoginVC::onVersionCheckFailed(const Text& message) {
    if (closed_) return;
    // This one message lets the player go on to the login; any other, including a missing one, is
    // treated as a network failure and offers the retry.
    if (message == Text(kBadInformation)) {
        addLoginView();
        return;
    }
    // The player may retry, or leave: a retry-only offer would keep the panel
    // over the game for good while the network is down.
    showAlert(KVNetworkRetryAlertTag, "网络异常，请重试", "重试", {"取消"});
    removeSpinner();
}

// Takes the spinner off the screen but keeps activityView_, so that the retry can put the same one
// back.
void KVAlterLoginVC::removeSpinner() {
    if (activityView_ && activityView_->isAnimating()) activityView_->removeFromSuperview();
}

void KVAlterLoginVC::showRefreshAlter() {
    removeSpinner();
    // Button positions matter to alertViewClickedButtonAtIndex: the forced offer has "前往" alone at
    // index 0, the optional one has "忽略" at 0 and "前往" at 1.
    if (gameInfo_ && gameInfo_->isForce())
        showAlert(KVForcedUpdateAlertTag, "有新版本可以下载", "前往");
    else
        showAlert(KVOptionalUpdateAlertTag, "有新版本可以下载", "忽略", {"前往"});
}

void KVAlterLoginVC::showAlert(int tag, const std::string& message, const std::string& first,
                               std::vector<std::string> others) {
    std::shared_ptr<ui::AlertViewDelegate> delegate(self(), static_cast<ui::AlertViewDelegate*>(this));
    auto alert = ui::AlertView::create(std::string(kAlertTitle), message, delegate, first, std::move(others));
    alert->setTag(tag);
    // Kept weakly, only for close() to dismiss an alert that is still showing.
    alert_ = alert;
    alert->show();
}

void KVAlterLoginVC::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // close() drops the window that owns the panel; this reference keeps the members valid until
    // the method returns.
    auto keep = self();
    if (closed_) return;
    switch (alert.tag()) {
    case KVNetworkRetryAlertTag:
        if (buttonIndex == 1) {
            // The player leaves: the panel closes and its callers hear it once.
            const auto callers = callers_;
            // Closing empties callers_, hence the copy above. It comes before the callbacks so
            // that one of them can open a new panel.
            close();
            for (const auto& caller : callers) {
                if (caller.failed) caller.failed(std::string("网络异常，请重试"), std::string(kNoConnectionCode));
            }
            return;
        }
        // Index 0 is the retry: the spinner taken away with the alert returns while the new
        // request runs.
        if (activityView_) view()->addSubview(activityView_);
        checkVersion();
        break;
    case KVForcedUpdateAlertTag:
        openUrlSafari();
        // The offer comes straight back, so a forced update never leads on to the login view.
        showRefreshAlter();
        break;
    default:
        // Going to the download repeats the offer; only ignoring it leads to the login view.
        if (buttonIndex == 1) {
            openUrlSafari();
            showRefreshAlter();
        } else {
            addLoginView();
        }
        break;
    }
}

void KVAlterLoginVC::openUrlSafari() {
    if (gameInfo_ && gameInfo_->upUrl()) ui::Application::shared().openURL(*gameInfo_->upUrl());
}

void KVAlterLoginVC::addLoginView() {
    if (activityView_ && activityView_->isAnimating()) {
        activityView_->removeFromSuperview();
        activityView_.reset();
    }
    auto login = loginView();
    if (!login) return;
    login->setHidden(false);
    auto store = ShareVale::sharedInstance();
    switch (store->loginStyle()) {
    case LoginStyleNeverLoggedIn:
    case LoginStyleLoggedOut:
        login->setUsingStyle(KVUsingStyleLoginForm);
        break;
    case LoginStyleLoggedIn: {
        // Without a stored password (none could be kept, or the keychain lost
        // it) there is nothing to log in with: the form shows with the
        // remembered name for the player to type the password.
        const auto password = store->passWord();
        if (!password || password->empty()) {
            login->setUsingStyle(KVUsingStyleLoginForm);
            break;
        }
        // The stored account goes into the form's fields before postLogin is called; a missing
        // name becomes an empty text.
        if (auto name = login->UserNameTF()) name->setText(store->userName().value_or(""));
        if (auto field = login->LoginPasswordTF()) field->setText(*password);
        login->postLogin();
        break;
    }
    default:
        break;
    }
}

void KVAlterLoginVC::kvLoginViewLoginSuccessLogintime(const Text& logintime, const Text& userName,
                                                      const Text& sign) {
    // The callers may open a new panel from their callback: this one has gone
    // by then. It stays alive until this call returns.
    auto keep = self();
    // Since close() below sets the flag, a second success report stops here.
    if (closed_) return;
    const auto callers = callers_;
    close();
    for (const auto& caller : callers)
        if (caller.success) caller.success(logintime, userName, sign);
}

void KVAlterLoginVC::kvLoginViewLoginFaildeMessage(const Text& message, const Text& code) {
    auto keep = self();
    if (closed_) return;
    // A copy, because a callback may ask for a login again and join this still open panel:
    // callers_ would grow and invalidate the loop's iterators. A caller added that way hears the
    // next outcome, not this one.
    const auto callers = callers_;
    for (const auto& caller : callers)
        if (caller.failed) caller.failed(message, code);
}

void KVAlterLoginVC::dismiss() {
    auto keep = self();
    if (closed_) return;
    close();
}

void KVAlterLoginVC::close() {
    auto keep = self();
    // Set first, so that a button report caused by dismissing the alert below is ignored.
    closed_ = true;
    // Cleared only if it still names this panel, so that the record of another one survives.
    if (currentPanel().lock().get() == this) currentPanel().reset();
    if (auto alert = alert_.lock(); alert && alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
    alert_.reset();

    if (auto login = loginView()) {
        login->close();
        login->removeFromSuperview();
    }
    loginView_.reset();
    if (activityView_) activityView_->removeFromSuperview();
    activityView_.reset();

    // The previous key window comes back at its own level, with its helpers.
    auto previous = std::move(priviesWindow_);
    // Moving both windows into locals empties the fields, which breaks the ownership cycle between
    // panel and window, yet keeps the windows usable for the steps below.
    auto window = std::move(keyWindow_);
    if (window) window->resignKeyWindow();
    if (previous) {
        previous->setWindowLevel(previousLevel_);
        previous->makeKeyAndVisible();
        showEveryHelper(previous);
    }
    // Releases the callbacks and whatever they captured, even if someone still holds the panel.
    callers_.clear();
    // Dropping the window ends it and, once `keep` goes, the panel.
    window.reset();
}
