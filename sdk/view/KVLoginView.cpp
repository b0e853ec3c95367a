/*
 * Drives the login panel from typed texts to the delegate's callback and places its rows by hand.
 * Three of the four layouts are tables of nine row heights that setUsingStyle writes into
 * constraint objects, from which layoutSubviews computes the frames. An accepted login runs from
 * postLogin through onLoginSucceeded and a delayed initGameView to a fade whose end reports it; a
 * successful registration joins that path at postLogin. Request callbacks hold the view strongly,
 * so closed_, isDimss_ and loginSerial_ decide whether a late step still counts. The store is
 * written before the delegate hears of a login, so the earlier account is kept until then for
 * close to restore.
 */
#include "sdk/view/KVLoginView.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/view/KVBASENav.h"
#include "sdk/view/KVForgetPasswordVC.h"
#include "sdk/view/KVShowHtmlVC.h"

namespace {

// Every space character (U+0020) removed; other white space stays.
std::string withoutSpaces(std::string text) {
    // std::remove moves the kept characters to the front and returns their new end; erase then
    // cuts off the leftover tail. "ab c " becomes "abc". In UTF-8 text the byte of a space is
    // never part of a longer character, so Chinese text stays whole.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The text may be absent, because the failure paths hand on whatever message the request gave
// them.
void notice(const std::optional<std::string>& text) { KVAlerterView::sharedInstance()->showWithTitle(text); }

// Row heights per layout, in the order logo, user name, password, login
// label, enter button, agreement and back, welcome title, loading, change
// account.
constexpr double kQuickRegisterHeights[9] = {0, 63, 63, 0, 43, 40, 0, 0, 0};
// From y = 10 this puts the title at 10, the loading row at 40 and the change-account row at 125;
// the form rows collapse. They only hide: the fields keep their texts, which postLogin reads after
// switching to this layout.
constexpr double kLoggingInHeights[9] = {0, 0, 0, 0, 0, 0, 30, 85, 40};
// build() creates its constraints with these same nine values without reading this table, so a
// change here has to be made there too.
constexpr double kLoginFormHeights[9] = {0, 63, 63, 30, 43, 0, 0, 0, 0};

// As high as the loading row's slot of 85 in kLoggingInHeights.
const ui::Rect kSpinnerFrame{0, 0, 144, 85};

// The constraint serves as a named, changeable height that layoutSubviews reads. The owner has to
// keep it, because the view's own outlets to it are weak.
std::shared_ptr<ui::LayoutConstraint> heightConstraint(const std::shared_ptr<ui::View>& owner, double constant,
                                                       const std::string& identifier) {
    auto constraint = ui::LayoutConstraint::create(constant, identifier);
    owner->addConstraint(constraint);
    return constraint;
}

std::shared_ptr<ui::Button> makeButton(const std::string& title) {
    auto button = ui::Button::create();
    button->setTitle(title);
    return button;
}

}  // namespace

// Building is a separate step after make_shared because build() calls self(), and shared_from_this
// has no owner to share while the constructor is still running.
std::shared_ptr<KVLoginView> KVLoginView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KVLoginView>(frame);
    view->build();
    return view;
}

KVLoginView::KVLoginView(const ui::Rect& frame) : ui::View(frame) {}

// Valid only while a shared_ptr owns the view; on a view that was not made that way
// shared_from_this throws.
std::shared_ptr<KVLoginView> KVLoginView::self() {
    return std::static_pointer_cast<KVLoginView>(shared_from_this());
}

void KVLoginView::build() {
    setBackgroundColor(ui::Color::whiteColor());
    // The buttons belong to the view's tree and hold these actions, so a strong pointer in them
    // would form a cycle that keeps the view alive for ever. The weak one is locked for the length
    // of each call, and a tap after the view has gone does nothing.
    std::weak_ptr<KVLoginView> weakSelf = self();
    auto action = [weakSelf](void (KVLoginView::*member)()) {
        return [weakSelf, member](ui::Control&) {
            if (auto view = weakSelf.lock()) ((*view).*member)();
        };
    };

    auto logo = ui::View::create();
    addSubview(logo);
    logoRow_ = logo;

    auto titleLabel = ui::Label::create();
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    addSubview(titleLabel);
    title_ = titleLabel;

    // The aliasing constructor yields a pointer to the TextFieldDelegate base that shares the
    // view's existing ownership count. A shared_ptr made from the bare pointer would start a
    // second count and delete the view twice.
    auto textDelegate = std::shared_ptr<ui::TextFieldDelegate>(self(), static_cast<ui::TextFieldDelegate*>(this));
    auto name = ui::TextField::create();
    name->setDelegate(textDelegate);
    addSubview(name);
    UserNameTF_ = name;
    auto password = ui::TextField::create();
    password->setSecureTextEntry(true);
    password->setDelegate(textDelegate);
    addSubview(password);
    LoginPasswordTF_ = password;

    auto progress = ui::View::create();
    addSubview(progress);
    proGressView_ = progress;

    auto loginLabel = ui::View::create();
    auto quick = makeButton("快速注册");
    quick->addTarget(ui::ControlEventTouchUpInside, action(&KVLoginView::QuickRegist));
    loginLabel->addSubview(quick);
    quickRegistBtn_ = quick;
    auto forgot = makeButton("忘记密码");
    forgot->addTarget(ui::ControlEventTouchUpInside, action(&KVLoginView::showForgetPassword));
    loginLabel->addSubview(forgot);
    forgotBtn_ = forgot;
    addSubview(loginLabel);
    loginLabelRow_ = loginLabel;

    auto enter = makeButton("进入游戏");
    enter->addTarget(ui::ControlEventTouchUpInside, action(&KVLoginView::GOTOLOGINANDQUIKREGIST));
    addSubview(enter);
    EnterButton_ = enter;

    auto agreement = ui::View::create();
    auto agreementButton = makeButton("用户协议");
    agreementButton->addTarget(ui::ControlEventTouchUpInside, action(&KVLoginView::showAgreement));
    agreement->addSubview(agreementButton);
    agreementBtn_ = agreementButton;
    auto back = makeButton("返回登录");
    back->addTarget(ui::ControlEventTouchUpInside, action(&KVLoginView::BackGotoLogin));
    agreement->addSubview(back);
    backBtn_ = back;
    addSubview(agreement);
    agreementRow_ = agreement;

    auto change = ui::View::create();
    auto changeButton = makeButton("切换账号");
    changeButton->addTarget(ui::ControlEventTouchUpInside, action(&KVLoginView::changeBtn));
    change->addSubview(changeButton);
    changeAccountBtn_ = changeButton;
    addSubview(change);
    changeRow_ = change;

    // These are the heights of the login form, matching the initial UsingStyle_. Placeholders and
    // the stored account are not filled in here; that happens when setUsingStyle is called with
    // KVUsingStyleLoginForm.
    auto me = self();
    logoHeight_ = heightConstraint(me, 0, "logoHeight");
    userNameHeight_ = heightConstraint(me, 63, "userNameHeight");
    PasswordHeight_ = heightConstraint(me, 63, "PasswordHeight");
    LoginLabelHeight_ = heightConstraint(me, 30, "LoginLabelHeight");
    enterBtnHeight_ = heightConstraint(me, 43, "enterBtnHeight");
    quilkLoginAgrementAndBackHeight_ = heightConstraint(me, 0, "quilkLoginAgrementAndBackHeight");
    welcomeTItleHeight_ = heightConstraint(me, 0, "welcomeTItleHeight");
    jiazaiHeight_ = heightConstraint(me, 0, "jiazaiHeight");
    changeCountBtn_ = heightConstraint(me, 0, "changeCountBtn");
    layoutSubviews();
}

// Stacks the rows from the top by their height constants; a row of height 0
// is hidden.
void KVLoginView::layoutSubviews() {
    // The order of the place calls is the order on screen, which differs from the order of the
    // height tables: the welcome title is second here but seventh there.
    const double width = bounds().width();
    const double margin = 20;
    double y = 10;
    auto place = [&](const std::shared_ptr<ui::View>& row, const std::shared_ptr<ui::LayoutConstraint>& height) {
        // Lets a layout pass run before build() has made every row and constraint; what is missing
        // is skipped and takes no space.
        if (!row || !height) return;
        const double h = height->constant();
        // The frame is 8 points shorter than the slot, which leaves the gap to the next row. In
        // the login form the name row gets y = 10 and height 55, and the password row starts at
        // 73.
        row->setFrame({margin, y, std::max(0.0, width - 2 * margin), std::max(0.0, h - 8)});
        row->setHidden(h <= 0);
        y += std::max(0.0, h);
    };
    place(logoRow_.lock(), logoHeight());
    place(title(), welcomeTItleHeight());
    place(UserNameTF(), userNameHeight());
    place(LoginPasswordTF(), PasswordHeight());
    place(proGressView(), jiazaiHeight());
    place(loginLabelRow_.lock(), LoginLabelHeight());
    place(EnterButton(), enterBtnHeight());
    place(agreementRow_.lock(), quilkLoginAgrementAndBackHeight());
    place(changeRow_.lock(), changeCountBtn());

    // The button heights follow from the slots less the 8-point gap: 22 from the login-label slot
    // of 30, 32 from the slots of 40. With a view width of 300 the row is 260 wide and each half
    // 130.
    const double rowWidth = std::max(0.0, width - 2 * margin);
    if (auto b = quickRegistBtn()) b->setFrame({0, 0, rowWidth / 2, 22});
    if (auto b = forgotBtn()) b->setFrame({rowWidth / 2, 0, rowWidth / 2, 22});
    if (auto b = agreementBtn()) b->setFrame({0, 0, rowWidth / 2, 32});
    if (auto b = backBtn()) b->setFrame({rowWidth / 2, 0, rowWidth / 2, 32});
    if (auto b = changeAccountBtn()) b->setFrame({0, 0, rowWidth, 32});
    // The spinner's holder must stay visible while registering, whose spinner
    // sits over the form.
    if (auto p = proGressView(); p && UsingStyle_ == KVUsingStyleRegistering) p->setHidden(false);
}

// The parameter is really a plain pointer, so the compiler does not check the length: callers must
// pass nine values in the order of the constraint array below.
void KVLoginView::applyHeights(const double heights[9]) {
    const std::shared_ptr<ui::LayoutConstraint> constraints[9] = {
        logoHeight(),      userNameHeight(),      PasswordHeight(),
        LoginLabelHeight(), enterBtnHeight(),     quilkLoginAgrementAndBackHeight(),
        welcomeTItleHeight(), jiazaiHeight(),     changeCountBtn()};
    for (int i = 0; i < 9; ++i)
        if (constraints[i]) constraints[i]->setConstant(heights[i]);
    layoutSubviews();
}

// The spinner stops and leaves the view: each busy state makes a new one.
void KVLoginView::dismissSpinner() {
    // The outlet is weak, so once the holder has let go of the spinner a further call finds
    // nothing and does nothing.
    if (auto spinner = dp()) {
        spinner->dismiss();
        spinner->removeFromSuperview();
    }
}

// Call dismissSpinner first: dp_ is overwritten here, and an earlier spinner would stay in the
// holder with no outlet to reach it. The holder is what keeps the new one alive after this
// returns.
void KVLoginView::showSpinner(const std::string& caption, bool centred) {
    auto spinner = KVprogressDP::create(kSpinnerFrame);
    dp_ = spinner;
    if (centred) spinner->setCenter({frame().width() / 2, frame().height() / 2});
    if (auto holder = proGressView()) holder->addSubview(spinner);
    spinner->showWithTitle(caption);
}

void KVLoginView::setUsingStyle(int style) {
    UsingStyle_ = style;
    auto name = UserNameTF();
    auto password = LoginPasswordTF();
    auto enter = EnterButton();
    switch (style) {
    case KVUsingStyleQuickRegister:
        // Only the placeholders change, so texts already in the fields are carried over into the
        // registration form.
        if (name) name->setPlaceholder(std::string("输入用户名"));
        if (password) password->setPlaceholder(std::string("8-16位字符组成"));
        applyHeights(kQuickRegisterHeights);
        if (enter) enter->setTitle(std::string("完成注册"));
        dismissSpinner();
        break;
    case KVUsingStyleLoginForm: {
        // Entering this layout replaces whatever was typed with the stored account, or with empty
        // texts when nothing is stored. That also applies on the way back from registration and
        // after a failed login.
        auto store = ShareVale::sharedInstance();
        if (name) name->setText(store->userName().value_or(""));
        if (password) password->setText(store->passWord().value_or(""));
        if (name) name->setPlaceholder(std::string("请输入您的用户名/账户"));
        if (password) password->setPlaceholder(std::string("请输入您的密码"));
        applyHeights(kLoginFormHeights);
        if (enter) enter->setTitle(std::string("进入游戏"));
        dismissSpinner();
        break;
    }
    case KVUsingStyleLoggingIn:
        applyHeights(kLoggingInHeights);
        dismissSpinner();
        showSpinner("正在登陆", false);
        // Uses the name as it stands in the field, spaces included; "anna" gives "anna, 欢迎回来".
        if (auto label = title()) label->setText((name ? name->text() : std::string()) + ", 欢迎回来");
        break;
    case KVUsingStyleRegistering:
        // No heights are applied, so the rows of the layout before stay open under the spinner.
        // The enter button then stays visible too, but its action handles only the two form
        // layouts and ignores a tap.
        dismissSpinner();
        showSpinner("正在注册", true);
        if (auto label = title()) label->setText(std::string());
        // Needed although no height changed: this pass unhides the spinner's holder, whose row
        // height is 0 in the registration form.
        layoutSubviews();
        break;
    default:
        break;
    }
}

void KVLoginView::GOTOLOGINANDQUIKREGIST() {
    endEditing(true);
    auto nameField = UserNameTF();
    auto passwordField = LoginPasswordTF();
    if (!nameField || !passwordField) return;
    const std::string name = withoutSpaces(nameField->text());
    const std::string password = withoutSpaces(passwordField->text());
    if (UsingStyle_ == KVUsingStyleQuickRegister) {
        if (!check()) return;
        // Switched before the request goes out, so that an answer arriving during the call itself
        // would not have its layout overwritten afterwards.
        setUsingStyle(KVUsingStyleRegistering);
        auto me = self();
        registerNewWithUsername(
            name, password,
            [me](std::shared_ptr<RegisterResult>) {
                if (!me->closed_) me->onQuickRegisterSucceeded();
            },
            [me](const std::optional<std::string>& message) {
                if (!me->closed_) me->onQuickRegisterFailed(message);
            });
    } else if (UsingStyle_ == KVUsingStyleLoginForm) {
        if (check()) postLogin();
    }
}

bool KVLoginView::check() {
    auto name = UserNameTF();
    auto password = LoginPasswordTF();
    // The password is tested first, so with both fields empty the user sees only the password
    // notice. A missing field counts as empty.
    if (!password || password->text().empty()) {
        notice(std::string("密码不能为空"));
        return false;
    }
    if (!name || name->text().empty()) {
        notice(std::string("账号不能为空"));
        return false;
    }
    return true;
}

void KVLoginView::postLogin() {
    // Clears what an earlier changeBtn left set; otherwise initGameView would drop this login's
    // finishing step.
    isDimss_ = false;
    setUsingStyle(KVUsingStyleLoggingIn);
    auto nameField = UserNameTF();
    auto passwordField = LoginPasswordTF();
    const std::string name = withoutSpaces(nameField ? nameField->text() : std::string());
    const std::string password = withoutSpaces(passwordField ? passwordField->text() : std::string());
    // Each answer carries the number of its own login. If login 1 is still open when login 2
    // starts, the answer to 1 compares 1 with 2 and is ignored. The number is raised before the
    // request so that even an immediate answer matches.
    const unsigned long serial = ++loginSerial_;
    auto me = self();
    LonginWithUsername(
        name, password,
        [me, serial](std::shared_ptr<LoginResult> result) { me->onLoginSucceeded(result, serial); },
        [me, serial](const std::optional<std::string>& message, const std::optional<std::string>& code) {
            me->onLoginFailed(message, code, serial);
        });
}

void KVLoginView::onQuickRegisterSucceeded() {
    notice(std::string("注册成功"));
    // Logs in with the new account by reading the fields again; the registering layout left their
    // texts alone.
    postLogin();
}

void KVLoginView::onQuickRegisterFailed(const std::optional<std::string>& message) {
    notice(message);
    setUsingStyle(KVUsingStyleQuickRegister);
    // The registration's failure callback has no code, so the delegate gets this fixed one. It is
    // told last, after the form is back, so nothing here overrides what it does to the view in
    // response.
    loginFailedMessage(message, std::string("-8"));
}

void KVLoginView::onLoginSucceeded(const std::shared_ptr<LoginResult>& result, unsigned long serial) {
    // After the panel went nobody hears of this login, and a login that a
    // later one replaced is not the account the player chose: neither may
    // leave the store saying "logged in" with it.
    if (!result || closed_ || serial != loginSerial_) return;
    auto store = ShareVale::sharedInstance();
    // Taken only when none is held, and before the writes below. If the store has A, B is
    // accepted, the user switches and C is accepted, the snapshot is still A, the last account
    // from before the unreported logins.
    if (!storeBeforeUnreportedLogin_)
        storeBeforeUnreportedLogin_ = StoredAccount{store->userName(), store->passWord(), store->loginStyle()};
    store->setUserName(result->userName());
    store->setPassWord(result->urserPwd());
    store->setLoginStyle(LoginStyleLoggedIn);
    auto me = self();
    // The last argument makes the view the call's target, which is how changeBtn and close can
    // cancel it. The captured pointer keeps the view alive during the wait.
    foundation::RunLoop::main().postDelayed(kFinishDelay, [me, result] { me->initGameView(result); }, this);
}

void KVLoginView::onLoginFailed(const std::optional<std::string>& message, const std::optional<std::string>& code,
                                unsigned long serial) {
    // A login that a later one replaced, or one the panel gave up, reports
    // nothing and leaves the form alone.
    if (closed_ || serial != loginSerial_) return;
    // A login that reached no server has already shown this notice itself.
    const bool alreadyShown = code == std::optional<std::string>("501") &&
                              message == std::optional<std::string>("无法连接服务器");
    // Both code and message must match; the same code with another message is still shown.
    if (!alreadyShown) notice(message);
    setUsingStyle(KVUsingStyleLoginForm);
    loginFailedMessage(message, code);
}

void KVLoginView::initGameView(const std::shared_ptr<LoginResult>& result) {
    // Catches a step that changeBtn's cancelling could not reach, such as one scheduled by an
    // answer that came in after the switch.
    if (isDimss_ || !result) return;
    notice(result->mesage());
    fadeOutLoginView(result);
}

void KVLoginView::fadeOutLoginView(const std::shared_ptr<LoginResult>& result) {
    auto me = self();
    // The completion ignores its flag, so the login is reported even if the animation was cut
    // short, unless the panel was closed.
    ui::Animation::animate(
        kFadeOutSeconds, [me] { me->setAlpha(0); }, [me, result](bool) { me->onFadeOutFinished(result); });
}

void KVLoginView::onFadeOutFinished(const std::shared_ptr<LoginResult>& result) {
    // A panel closed during the fade has taken the login back already.
    if (closed_) return;
    // Dropped before the delegate is called: if the delegate closes the panel in its callback,
    // close finds no snapshot and leaves the reported login in the store.
    storeBeforeUnreportedLogin_.reset();
    auto target = delegate();
    if (!target || !target->respondsTo(KVLoginViewDelegate::Operation::LoginSuccess)) return;
    target->kvLoginViewLoginSuccessLogintime(result->sinceTime(), result->userName(), result->sign());
    dismissSpinner();
}

void KVLoginView::loginFailedMessage(const std::optional<std::string>& message,
                                     const std::optional<std::string>& code) {
    auto target = delegate();
    if (target && target->respondsTo(KVLoginViewDelegate::Operation::LoginFailed))
        target->kvLoginViewLoginFaildeMessage(message, code);
}

void KVLoginView::changeBtn() {
    isDimss_ = true;
    // Removes a finishing step that is already waiting; the flag set above deals with one
    // scheduled later.
    foundation::RunLoop::main().cancelTarget(this);
    setUsingStyle(KVUsingStyleLoginForm);
}

void KVLoginView::QuickRegist() {
    setUsingStyle(KVUsingStyleQuickRegister);
    endEditing(true);
}

void KVLoginView::BackGotoLogin() {
    setUsingStyle(KVUsingStyleLoginForm);
    endEditing(true);
}

void KVLoginView::touchesBegan(const ui::TouchSet&, const ui::Event&) { endEditing(true); }

std::optional<bool> KVLoginView::textFieldShouldReturn(ui::TextField& field) {
    // Return in the name field moves on to the password field; in the password field it just ends
    // the editing.
    field.resignFirstResponder();
    auto name = UserNameTF();
    if (name.get() == &field)
        if (auto password = LoginPasswordTF()) password->becomeFirstResponder();
    return true;
}

void KVLoginView::close() {
    if (closed_) return;
    // Never reset, so a closed view stays closed: later answers are dropped, and a second close
    // returns above without touching the store.
    closed_ = true;
    isDimss_ = true;
    foundation::RunLoop::main().cancelTarget(this);
    // Whatever the game heard last is what the store holds: a login it never
    // heard of leaves no trace there.
    if (auto before = std::exchange(storeBeforeUnreportedLogin_, std::nullopt)) {
        // Reached when the panel closes during the finishing delay or the fade, since the snapshot
        // is held until the fade ends. All three values go back together, so name, password and
        // login style belong to the same account.
        auto store = ShareVale::sharedInstance();
        store->setUserName(before->userName);
        store->setPassWord(before->passWord);
        store->setLoginStyle(before->loginStyle);
    }
}

void KVLoginView::presentOverWindow(const std::shared_ptr<ui::ViewController>& controller) {
    auto win = window();
    // Without a window or a root controller the page is silently not shown.
    if (!win) return;
    auto root = win->rootViewController();
    if (!root) return;
    while (auto presented = root->presentedViewController()) root = presented;
    // The loop above has climbed to the topmost presented controller. If the root presents A and A
    // presents B, the new page opens over B.
    root->presentViewController(controller, true);
}

void KVLoginView::showForgetPassword() {
    presentOverWindow(ui::NavigationController::create(KVForgetPasswordVC::create()));
}

void KVLoginView::showAgreement() { presentOverWindow(KVBASENav::create(KVShowHtmlVC::create())); }
