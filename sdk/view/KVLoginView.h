// The content of the SDK login panel: one view with four layouts (the
// quick-registration form, logging in, the login form, registering) that it
// switches between by opening and collapsing rows of its own. It checks what
// the user typed, sends the quick registration and the login, records a
// successful login in the session store and reports every attempt to its
// delegate.
//
// create() builds the view's rows and controls and wires every control to its
// action; the outlets point into that tree and own nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "sdk/NetWoring/Model/LoginResult.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/view/KVLoginViewDelegate.h"
#include "sdk/view/KVprogressDP.h"

// The layouts (values of UsingStyle).
enum KVUsingStyle : int {
    KVUsingStyleQuickRegister = 0,
    KVUsingStyleLoggingIn = 1,
    KVUsingStyleLoginForm = 2,
    KVUsingStyleRegistering = 3,
};

class KVLoginView : public ui::View, public ui::TextFieldDelegate {
public:
    // Seconds between a successful login answer and its finishing step. The
    // step is a delayed call on the main run loop whose target is the view
    // itself, so RunLoop::cancelTarget(view) cancels it.
    static constexpr double kFinishDelay = 2.0;
    // Seconds of the fade-out that ends a successful login.
    static constexpr double kFadeOutSeconds = 1.0;

    // The view with its rows and controls, in the login-form layout's rows.
    static std::shared_ptr<KVLoginView> create(const ui::Rect& frame = {0, 0, 300, 280});
    explicit KVLoginView(const ui::Rect& frame);

    // Stores the layout and applies it; a value outside 0 to 3 is stored and
    // changes nothing else.
    void setUsingStyle(int style);
    int UsingStyle() const { return UsingStyle_; }

    // Switch account: gives up the login under way and shows the login form.
    void changeBtn();
    // Shows the quick-registration form.
    void QuickRegist();
    // Back from the quick-registration form to the login form.
    void BackGotoLogin();
    // The enter button: registers (form 0) or logs in (form 2).
    void GOTOLOGINANDQUIKREGIST();

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    std::optional<bool> textFieldShouldReturn(ui::TextField& field) override;

    // Starts a login with the texts of the two fields (spaces removed).
    void postLogin();
    // Both texts present; otherwise shows why and answers false.
    bool check();
    // The finishing step of a successful login (scheduled kFinishDelay after
    // the answer).
    void initGameView(const std::shared_ptr<LoginResult>& result);
    // Tells the delegate of a failed attempt.
    void loginFailedMessage(const std::optional<std::string>& message, const std::optional<std::string>& code);

    // Opens the forgot-password page over the window's root controller.
    void showForgetPassword();
    // Opens the user agreement (KVShowHtmlVC) over the window's root controller.
    void showAgreement();

    // The panel went: the finishing step is cancelled, the abandon flag set,
    // and an answer of a login or registration still under way changes
    // nothing any more (neither the session store nor the delegate hears of it).
    // A login whose answer the store took but whose success nobody heard
    // (the panel closed during the wait before it finished) is taken back:
    // the store holds again the account it held before that login.
    void close();
    bool isClosed() const { return closed_; }

    bool isDimss() const { return isDimss_; }
    void setIsDimss(bool value) { isDimss_ = value; }
    std::shared_ptr<KVLoginViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KVLoginViewDelegate>& delegate) { delegate_ = delegate; }

    std::shared_ptr<ui::Button> forgotBtn() const { return forgotBtn_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> logoHeight() const { return logoHeight_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> userNameHeight() const { return userNameHeight_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> PasswordHeight() const { return PasswordHeight_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> LoginLabelHeight() const { return LoginLabelHeight_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> enterBtnHeight() const { return enterBtnHeight_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> quilkLoginAgrementAndBackHeight() const {
        return quilkLoginAgrementAndBackHeight_.lock();
    }
    std::shared_ptr<ui::LayoutConstraint> welcomeTItleHeight() const { return welcomeTItleHeight_.lock(); }
    std::shared_ptr<ui::View> proGressView() const { return proGressView_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> jiazaiHeight() const { return jiazaiHeight_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> changeCountBtn() const { return changeCountBtn_.lock(); }
    std::shared_ptr<ui::TextField> UserNameTF() const { return UserNameTF_.lock(); }
    std::shared_ptr<ui::TextField> LoginPasswordTF() const { return LoginPasswordTF_.lock(); }
    std::shared_ptr<ui::Button> EnterButton() const { return EnterButton_.lock(); }
    std::shared_ptr<ui::Label> title() const { return title_.lock(); }
    std::shared_ptr<KVprogressDP> dp() const { return dp_.lock(); }
    void setDp(const std::shared_ptr<KVprogressDP>& dp) { dp_ = dp; }

    // The buttons of the login-label, agreement-and-back and change-account rows.
    std::shared_ptr<ui::Button> quickRegistBtn() const { return quickRegistBtn_.lock(); }
    std::shared_ptr<ui::Button> backBtn() const { return backBtn_.lock(); }
    std::shared_ptr<ui::Button> changeAccountBtn() const { return changeAccountBtn_.lock(); }
    std::shared_ptr<ui::Button> agreementBtn() const { return agreementBtn_.lock(); }

    void layoutSubviews() override;
    std::string typeName() const override { return "KVLoginView"; }

private:
    void build();
    std::shared_ptr<KVLoginView> self();
    void applyHeights(const double heights[9]);
    void dismissSpinner();
    void showSpinner(const std::string& caption, bool centred);
    void onQuickRegisterSucceeded();
    void onQuickRegisterFailed(const std::optional<std::string>& message);
    void onLoginSucceeded(const std::shared_ptr<LoginResult>& result, unsigned long serial);
    void onLoginFailed(const std::optional<std::string>& message, const std::optional<std::string>& code,
                       unsigned long serial);
    void presentOverWindow(const std::shared_ptr<ui::ViewController>& controller);
    void fadeOutLoginView(const std::shared_ptr<LoginResult>& result);
    void onFadeOutFinished(const std::shared_ptr<LoginResult>& result);

    bool isDimss_ = false;
    bool closed_ = false;
    int UsingStyle_ = KVUsingStyleLoginForm;
    // Counts the logins started; an answer to a login that a later one
    // replaced changes nothing, success or failure: not the session store, not
    // the form, not the delegate. Only the latest login counts.
    unsigned long loginSerial_ = 0;
    // What the session store held before the first accepted login that has
    // not reached the delegate yet; empty once one has (or none is pending).
    struct StoredAccount {
        std::optional<std::string> userName;
        std::optional<std::string> passWord;
        unsigned long loginStyle = LoginStyleNeverLoggedIn;
    };
    std::optional<StoredAccount> storeBeforeUnreportedLogin_;
    std::weak_ptr<KVLoginViewDelegate> delegate_;

    std::weak_ptr<ui::Button> forgotBtn_;
    std::weak_ptr<ui::LayoutConstraint> logoHeight_;
    std::weak_ptr<ui::LayoutConstraint> userNameHeight_;
    std::weak_ptr<ui::LayoutConstraint> PasswordHeight_;
    std::weak_ptr<ui::LayoutConstraint> LoginLabelHeight_;
    std::weak_ptr<ui::LayoutConstraint> enterBtnHeight_;
    std::weak_ptr<ui::LayoutConstraint> quilkLoginAgrementAndBackHeight_;
    std::weak_ptr<ui::LayoutConstraint> welcomeTItleHeight_;
    std::weak_ptr<ui::View> proGressView_;
    std::weak_ptr<ui::LayoutConstraint> jiazaiHeight_;
    std::weak_ptr<ui::LayoutConstraint> changeCountBtn_;
    std::weak_ptr<ui::TextField> UserNameTF_;
    std::weak_ptr<ui::TextField> LoginPasswordTF_;
    std::weak_ptr<ui::Button> EnterButton_;
    std::weak_ptr<ui::Label> title_;
    std::weak_ptr<KVprogressDP> dp_;

    std::weak_ptr<ui::View> logoRow_, loginLabelRow_, agreementRow_, changeRow_;
    std::weak_ptr<ui::Button> quickRegistBtn_, backBtn_, changeAccountBtn_, agreementBtn_;
};
