#include "sdk/PaySDK/PayViewController.h"

#include <cinttypes>
#include <map>
#include <cmath>
#include <cstdio>
#include <random>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/KVPayAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/PaySDK/CallPhoneController.h"
#include "sdk/PaySDK/ChargeRecordController.h"
#include "sdk/PaySDK/EXPlainController.h"
#include "sdk/PaySDK/HeaderCell.h"
#include "sdk/PaySDK/PayAmount.h"
#include "sdk/PaySDK/RecordCell.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVBASENav.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"
#include "sdk/view/KavHUD.h"
#include "sdk/view/UIBarButtonItem+Extension.h"

namespace {

using Text = std::optional<std::string>;

// The driver holds one result callback, the latest payment's, and numbers its
// payments. Each payment a centre hands to it is kept here with its own
// handler, so that a report reaches the centre (and the caller) whose payment
// it belongs to, however late it comes; a report of no payment kept here
// reaches nobody. A payment is kept while the driver may still report it.
using DriverHandler = std::function<void(const std::string& status, const std::optional<PayPlugError>& error)>;

// A payment handed to the driver: the driver it was handed to (numbers are
// the driver's own) and its handler.
struct DriverPayment {
    std::weak_ptr<PayPlug> driver;
    DriverHandler handler;
};

// Lives as long as the process (never destroyed, so that nothing it holds is
// torn down after the platform at exit).
std::map<PayPlugPaymentID, DriverPayment>& driverPayments() {
    static auto* payments = new std::map<PayPlugPaymentID, DriverPayment>;
    return *payments;
}

// Lets go of the payments no report can come for any more: the driver has
// reported the last, or has forgotten the payment, or is gone.
void forgetEndedPayments() {
    std::erase_if(driverPayments(), [](const auto& entry) {
        auto driver = entry.second.driver.lock();
        return !driver || !driver->awaitsReport(entry.first);
    });
}

void routeDriverReport(unsigned long, const std::string& status, const std::optional<PayPlugError>& error,
                       PayPlugPaymentID payment) {
    auto it = driverPayments().find(payment);
    if (it == driverPayments().end() || it->second.driver.lock() != PayPlug::sharedInstance()) return;
    const DriverHandler handler = it->second.handler;  // the handler may begin another payment
    handler(status, error);
    forgetEndedPayments();
}

// Hands the payment set up on the driver to it, with `handler` for its
// reports; answers the payment's number.
PayPlugPaymentID handToDriver(DriverHandler handler) {
    auto plug = PayPlug::sharedInstance();
    forgetEndedPayments();
    const PayPlugPaymentID expected = plug->currentPayment() + 1;
    // Kept before doPay: a road may report before doPay returns.
    driverPayments()[expected] = {plug, handler};
    const PayPlugPaymentID payment = plug->doPay(routeDriverReport);
    if (payment != expected) {
        driverPayments().erase(expected);
        driverPayments()[payment] = {plug, std::move(handler)};
    }
    return payment;
}

// Ends a payment handed to the driver with a report of the centre's own; the
// driver's later reports of it reach nobody. False when it had ended already.
bool endDriverPayment(PayPlugPaymentID payment, const std::string& status, const PayPlugError& error) {
    auto it = driverPayments().find(payment);
    if (it == driverPayments().end()) return false;
    const DriverHandler handler = it->second.handler;
    driverPayments().erase(it);
    handler(status, error);
    return true;
}

void reportSuccessTo(const PayCenterOrder& order, const Text& message, const Text& money) {
    if (order.success) order.success(message, money);
}

void reportFailureTo(const PayCenterOrder& order, const Text& message, const Text& code, const Text& money) {
    if (order.faild) order.faild(message, code, money);
}

// The WeChat Pay and QQ Wallet parameter requests carry the same values.
template <typename Request, typename Loaded>
void requestWalletParameters(Request request, const char* payType, const PayCenterOrder& order, Loaded loaded,
                             KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    request(std::string(payType), order.aliPayMoney, store->userName(), order.roleid, order.ServiceID,
            store->gameID(), std::string("ios"), std::string("xx"), store->appID(), store->chenelid(),
            order.productName, order.cpExtend, std::move(loaded), std::move(failed));
}

PayCenterOrder& latestOrder() {
    static PayCenterOrder order;
    return order;
}

struct MenuRow {
    const char* title;
    const char* segue;
};
constexpr MenuRow kMenu[] = {
    {"充值记录", "pay2record"},
    {"联系客服", "pay2call"},
    {"充值说明", "pay2explain"},
};

constexpr double kMenuAnimation = 0.3;
constexpr double kHintFade = 0.3;
constexpr const char* kBalanceQueryFailed = "查询失败，请重试";

// The platform's version text read as a number ("8.4" is below 9).
double systemVersionNumber() {
    const std::string version = foundation::Device::current().systemVersion();
    char* end = nullptr;
    const double value = std::strtod(version.c_str(), &end);
    return end == version.c_str() ? 0 : value;
}

// The scene: the amount, four pay-way buttons in two rows, the hint label with
// the balance refresh button, and the pay button.
ui::ViewRef buildScene(PayViewController& screen) {
    const ui::Rect b = ui::Screen::main().bounds();
    const double w = b.width();
    auto root = ui::View::create(b);
    root->setBackgroundColor(ui::Color::whiteColor());
    std::weak_ptr<PayViewController> weak =
        std::static_pointer_cast<PayViewController>(screen.shared_from_this());

    auto amountTitle = ui::Label::create({20, 84, 90, 36});
    amountTitle->setText(std::string("充值金额"));
    root->addSubview(amountTitle);
    auto amount = ui::TextField::create({110, 84, w - 130, 36});
    amount->setDelegate(std::shared_ptr<ui::TextFieldDelegate>(
        weak.lock(), static_cast<ui::TextFieldDelegate*>(&screen)));
    root->addSubview(amount);
    screen.setPayMoneyTF(amount);

    struct Way {
        const char* title;
        void (PayViewController::*action)(ui::Button&);
    };
    const Way ways[] = {
        {"支付宝", &PayViewController::zhifuPay},
        {"平台币", &PayViewController::pingtaiPay},
        {"微信支付", &PayViewController::weixinPay},
        {"QQ钱包", &PayViewController::qqPay},
    };
    std::shared_ptr<ui::Button> wayButtons[4];
    const double wayWidth = (w - 60) / 2;
    for (int i = 0; i < 4; ++i) {
        auto button = ui::Button::create({20 + (wayWidth + 20) * (i % 2), 140 + 56.0 * (i / 2), wayWidth, 44});
        button->setTitle(std::string(ways[i].title));
        button->setTitleColor(ui::Color::blackColor());
        button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
        auto action = ways[i].action;
        button->addTarget(ui::ControlEventTouchUpInside, [weak, action](ui::Control& sender) {
            if (auto self = weak.lock()) ((*self).*action)(static_cast<ui::Button&>(sender));
        });
        root->addSubview(button);
        wayButtons[i] = button;
    }
    screen.setZhifuPayBtn(wayButtons[0]);
    screen.setRrBtn(wayButtons[1]);
    screen.setWeixinPayBtn(wayButtons[2]);
    screen.setQqPayBtn(wayButtons[3]);

    auto hint = ui::Label::create({20, 260, w - 100, 30});
    hint->setFont(ui::Font::systemFont(14));
    root->addSubview(hint);
    screen.setZhifuLable(hint);
    auto refresh = ui::Button::create({w - 76, 260, 56, 30});
    refresh->setTitle(std::string("刷新"));
    refresh->addTarget(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->RefreshRR(nullptr);
    });
    root->addSubview(refresh);
    screen.setRefreshRRBtn(refresh);

    auto pay = ui::Button::create({20, 320, w - 40, 44});
    pay->setTitle(std::string("立即支付"));
    pay->setBackgroundColor(ui::Color{1, 0, 0, 1});
    pay->setTitleColor(ui::Color::whiteColor());
    pay->addTarget(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->payAction(static_cast<ui::Button&>(sender));
    });
    root->addSubview(pay);
    screen.setPayBtn(pay);
    return root;
}

}  // namespace

// ---- the order and the entry --------------------------------------------------------

const PayCenterOrder& PayCenterOrder::current() { return latestOrder(); }

void PayViewController::loadToPayVCWithroleid(const Text& roleid, const Text& ServiceID, const Text& aliPayMoney,
                                              const Text& cpExtend, const Text& productName, const Text& productDesc,
                                              PayCenterSuccessBlock success, PayCenterFailedBlock faild) {
    PayCenterOrder& order = latestOrder();
    order.aliPayMoney = aliPayMoney;
    order.productName = productName;
    order.productDesc = productDesc;
    order.roleid = roleid;
    ShareVale::sharedInstance()->setServiceID(ServiceID);
    order.ServiceID = ServiceID;
    order.cpExtend = cpExtend;
    order.success = std::move(success);
    order.faild = std::move(faild);

    auto storyboard = ui::Storyboard::named(kStoryboard, foundation::Bundle::withPath(getBundlePath()));
    // A login panel that is up (or fading out after its login) has its own
    // window, which goes when it closes, and with it whatever it presents:
    // the centre opens in the window the panel hands the screen back to, so
    // that it is there once the panel has gone.
    auto window = ui::Application::shared().keyWindow();
    if (auto panel = KVAlterLoginVC::openPanel(); panel && panel->priviesWindow()) window = panel->priviesWindow();
    hideFirstHelper(window);
    auto centre = storyboard ? std::dynamic_pointer_cast<PayViewController>(
                                   storyboard->instantiateViewController(kSceneIdentifier))
                             : nullptr;
    if (!centre) return;
    centre->setOrder(order);
    auto nav = KVBASENav::create(centre);
    // Over whatever the root shows already, so that an opening while another
    // screen is presented still shows the centre.
    auto presenter = window ? window->rootViewController() : nullptr;
    while (presenter && presenter->presentedViewController()) presenter = presenter->presentedViewController();
    if (presenter) presenter->presentViewController(nav, true);
}

void PayViewController::registerStoryboard(const std::string& bundlePath) {
    ui::Storyboard::registerControllerScene<PayViewController>(bundlePath, kStoryboard, kSceneIdentifier, buildScene);
    ChargeRecordController::registerScene(bundlePath);
    CallPhoneController::registerScene(bundlePath);
    EXPlainController::registerScene(bundlePath);
    ui::Storyboard::registerSegue(bundlePath, kStoryboard, kSceneIdentifier, "pay2record",
                                  ChargeRecordController::kSceneIdentifier);
    ui::Storyboard::registerSegue(bundlePath, kStoryboard, kSceneIdentifier, "pay2call",
                                  CallPhoneController::kSceneIdentifier);
    ui::Storyboard::registerSegue(bundlePath, kStoryboard, kSceneIdentifier, "pay2explain",
                                  EXPlainController::kSceneIdentifier);
    HeaderCell::registerNib(bundlePath);
    RecordCell::registerNib(bundlePath);
}

std::shared_ptr<PayViewController> PayViewController::create() { return std::make_shared<PayViewController>(); }

PayViewController::PayViewController() = default;

std::shared_ptr<PayViewController> PayViewController::self() {
    return std::static_pointer_cast<PayViewController>(shared_from_this());
}

// ---- loading ------------------------------------------------------------------------------

void PayViewController::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    setUsingStyle(PayCenterStyleAlipay);
    setUpUI();
}

void PayViewController::setUpUI() {
    if (auto pay = payBtn()) {
        pay->layer().setCornerRadius(17.0);
        pay->setClipsToBounds(true);
        pay->layer().setShadowColor(ui::Color::grayColor());
    }
    SetBarTitleViewWithTitle(std::string("充值中心"), ui::Image::named(getImagePath("pay_Title_icon")));
    std::weak_ptr<PayViewController> weak = self();
    navigationItem().setRightBarButtonItem(itemWithTarget(
        this,
        [weak] {
            if (auto me = weak.lock()) me->rightBtnClick();
        },
        getImagePath("pay_morebtn_background"), std::nullopt, ui::Size{0, 0}));
}

void PayViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {
    if (isViewLoaded()) view()->endEditing(true);
}

// ---- the pop-up menu ----------------------------------------------------------------------

const std::vector<std::string>& PayViewController::dataArray() {
    if (dataArray_.empty())
        for (const auto& row : kMenu) dataArray_.emplace_back(row.title);
    return dataArray_;
}

void PayViewController::rightBtnClick() { setUpTableView(); }

void PayViewController::setUpTableView() {
    auto nav = navigationController();
    if (!nav) return;
    const ui::Rect screen = ui::Screen::main().bounds();
    auto me = self();
    std::weak_ptr<PayViewController> weak = me;

    auto dimming = ui::View::create(screen);
    dimming->setBackgroundColor(ui::Color::blackColor());
    dimming->setAlpha(0);
    nav->view()->addSubview(dimming);
    dimming->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->tapBackgroundClick();
    }));
    ui::Animation::animate(kMenuAnimation, [&] { dimming->setAlpha(0.3); });
    backgroundView_ = dimming;

    auto table = ui::TableView::create();
    table->setDelegate(std::shared_ptr<ui::TableViewDelegate>(me, static_cast<ui::TableViewDelegate*>(this)));
    table->setDataSource(std::shared_ptr<ui::TableViewDataSource>(me, static_cast<ui::TableViewDataSource*>(this)));
    table->layer().setCornerRadius(10.0);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->layer().setAnchorPoint({1.0, 0.0});
    table->setFrame({screen.width() - 20 - 100, 30, 100, 140});
    table->setRowHeight(140.0 / static_cast<double>(dataArray().size()));
    table->setTransform(ui::AffineTransform::scale(0, 0));
    nav->view()->addSubview(table);
    tableView_ = table;
    ui::Animation::animate(kMenuAnimation, [&] { table->setTransform(ui::AffineTransform::scale(1, 1)); });
}

void PayViewController::tapBackgroundClick() {
    auto table = tableView();
    auto dimming = backgroundView();
    ui::Animation::animate(
        kMenuAnimation,
        [&] {
            if (dimming) dimming->setAlpha(0);
            if (table) table->setTransform(ui::AffineTransform::scale(0.001, 0.001));
        },
        [table, dimming](bool) {
            if (table) table->removeFromSuperview();
            if (dimming) dimming->removeFromSuperview();
        });
}

int PayViewController::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(dataArray().size()); }

ui::TableViewCellRef PayViewController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(kMenuCellIdentifier);
    if (!cell) cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, std::string(kMenuCellIdentifier));
    const auto& titles = dataArray();
    if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < titles.size())
        cell->textLabel()->setText(titles[static_cast<std::size_t>(indexPath.row)]);
    return cell;
}

void PayViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto keep = self();
    table.deselectRowAtIndexPath(indexPath, true);
    tapBackgroundClick();
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->textLabel()->setTextColor(ui::Color{1, 0, 0, 1});
    if (indexPath.section == 0 && indexPath.row >= 0 && indexPath.row < static_cast<int>(std::size(kMenu)))
        performSegue(kMenu[indexPath.row].segue);
}

// ---- pay ways and balance -------------------------------------------------------------------

void PayViewController::zhifuPay(ui::Button&) { setUsingStyle(PayCenterStyleAlipay); }
void PayViewController::pingtaiPay(ui::Button&) { setUsingStyle(PayCenterStyleCurrency); }
void PayViewController::weixinPay(ui::Button&) { setUsingStyle(PayCenterStyleWeChat); }
void PayViewController::qqPay(ui::Button&) { setUsingStyle(PayCenterStyleQQWallet); }

void PayViewController::setUsingStyle(unsigned long style) {
    UsingStyle_ = style;
    if (style > PayCenterStyleQQWallet) return;

    if (auto field = PayMoneyTF()) {
        // The platform currency shows the price in its units, exactly; a price
        // that is no whole number of units shows nothing (the pay button
        // refuses it).
        field->setText(style == PayCenterStyleCurrency ? currencyAmountText(order_.aliPayMoney).value_or("")
                                                       : order_.aliPayMoney.value_or(""));
        field->setUserInteractionEnabled(false);
    }
    const std::shared_ptr<ui::Button> buttons[] = {zhifuPayBtn(), rrBtn(), weixinPayBtn(), qqPayBtn()};
    for (unsigned long i = 0; i < 4; ++i) {
        if (!buttons[i]) continue;
        buttons[i]->setSelected(i == style);
        buttons[i]->setUserInteractionEnabled(i != style);
    }
    if (auto refresh = RefreshRRBtn()) refresh->setHidden(style != PayCenterStyleCurrency);

    switch (style) {
    case PayCenterStyleAlipay: setHint("去支付宝付款", true); break;
    case PayCenterStyleCurrency:
        setHint("平台币：0（1人民币＝10平台币）", true);
        RefreshRR(nullptr);
        break;
    case PayCenterStyleWeChat:
        setHint(systemVersionNumber() < 9.0 ? "由于微信限制,支付后请手动返回" : "去微信付款", true);
        break;
    case PayCenterStyleQQWallet: setHint("去QQ钱包付款", false); break;
    default: break;
    }
}

void PayViewController::setHint(const std::string& text, bool fade) {
    auto hint = zhifuLable();
    if (!hint) return;
    if (fade) {
        hint->setText(text);
        hint->setAlpha(0);
        ui::Animation::animate(kHintFade, [&] { hint->setAlpha(1.0); });
    } else {
        ui::Animation::animate(kHintFade, [&] { hint->setText(text); });
    }
}

void PayViewController::RefreshRR(ui::Button*) {
    auto me = self();
    GetMyRRMoneyWithsuccess([me](std::shared_ptr<GetMyRRResult> r) { me->onBalanceLoaded(r); },
                            [me](const Text& message) { me->onBalanceFailed(message); });
}

void PayViewController::onBalanceLoaded(const std::shared_ptr<GetMyRRResult>& result) {
    auto hint = zhifuLable();
    if (!hint) return;
    const std::string balance = result && result->RB() ? *result->RB() : std::string();
    hint->setText("平台币: " + balance + "（1人民币＝10平台币）");
}

void PayViewController::onBalanceFailed(const Text& message) {
    if (message == kBalanceQueryFailed) return;
    KavHUD::showErrorWithStr(message);
}

// ---- paying -------------------------------------------------------------------------------------

std::optional<std::string> PayViewController::amountText() const {
    auto field = PayMoneyTF();
    if (!field) return std::nullopt;
    return field->text();
}

bool PayViewController::beginPayment() {
    if (paying_ || paid_) return false;
    paying_ = true;
    return true;
}

void PayViewController::endPayment(bool paid) {
    paying_ = false;
    paid_ = paid_ || paid;
}

bool PayViewController::refuseWhileLocked() {
    if (!paying_ && !paid_) return false;
    KVAlerterView::sharedInstance()->showWithTitle(std::string(paying_ ? kPaymentUnderWay : kOrderPaid));
    return true;
}

bool PayViewController::refuseUnpayableAmount() {
    const bool payable = amountInFen(order_.aliPayMoney) &&
                         (UsingStyle_ != PayCenterStyleCurrency || currencyAmountText(order_.aliPayMoney));
    if (payable) return false;
    const std::string message = amountInFen(order_.aliPayMoney) ? kCurrencyAmountRefused : kAmountRefused;
    KavHUD::showErrorWithStr(message);
    // The game hears of the refusal where the way reports its failures
    // before any payment begins (Alipay, the platform currency, QQ Wallet),
    // with a code of its own that no server status, no payment app and no
    // network failure gives, so that a game cannot take a refused price for
    // a server it could not reach. A WeChat payment whose parameters do not
    // come is not reported, and neither is this.
    switch (UsingStyle_) {
    case PayCenterStyleAlipay:
    case PayCenterStyleQQWallet: reportFailure(message, std::string(kAmountRefusedCode), order_.aliPayMoney); break;
    case PayCenterStyleCurrency: reportFailure(message, std::string(kAmountRefusedCode), amountText()); break;
    default: break;
    }
    return true;
}

void PayViewController::reportSuccess(const Text& message, const Text& money) const {
    reportSuccessTo(order_, message, money);
}

void PayViewController::reportFailure(const Text& message, const Text& code, const Text& money) const {
    reportFailureTo(order_, message, code, money);
}

void PayViewController::payAction(ui::Button&) {
    if (UsingStyle_ > PayCenterStyleQQWallet) return;
    if (refuseWhileLocked()) return;
    if (refuseUnpayableAmount()) return;
    // The requests read the server id from the session store: this centre's.
    ShareVale::sharedInstance()->setServiceID(order_.ServiceID);
    switch (UsingStyle_) {
    case PayCenterStyleAlipay: payWithAlipay(); break;
    case PayCenterStyleCurrency: payWithCurrency(); break;
    case PayCenterStyleWeChat: doWXPay(); break;
    case PayCenterStyleQQWallet: doQQPay(); break;
    default: break;
    }
}

// ---- Alipay ---------------------------------------------------------------------------------

void PayViewController::payWithAlipay() {
    if (!beginPayment()) return;
    const std::string orderNumber = getOrderNumber();
    auto me = self();
    sendSelfSERVERPayMoney(
        order_.aliPayMoney, order_.roleid, order_.ServiceID, orderNumber, order_.productDesc, order_.productName,
        order_.cpExtend, [me, orderNumber](std::shared_ptr<NotifyServer>) { me->onAlipayOrderRegistered(orderNumber); },
        [me](const Text& message) { me->onAlipayOrderRegisterFailed(message); });
}

void PayViewController::onAlipayOrderRegistered(const std::string& orderNumber) {
    auto plug = PayPlug::sharedInstance();
    plug->setProductPrice(order_.aliPayMoney);
    plug->setSn(orderNumber);
    plug->setProductTitle(order_.productName);
    plug->setPayWay(PayPlugWayAlipay);
    std::weak_ptr<PayViewController> weak = self();
    handToDriver([weak, order = order_, orderNumber](const std::string& status,
                                                     const std::optional<PayPlugError>& error) {
        onAlipayPayFinished(weak.lock(), order, orderNumber, status, error);
    });
}

void PayViewController::onAlipayOrderRegisterFailed(const Text& message) {
    KavHUD::showErrorWithStr(message);
    endPayment(false);
    reportFailure(std::string("无法通知服务器"), std::string("3"), order_.aliPayMoney);
}

void PayViewController::onAlipayPayFinished(const std::shared_ptr<PayViewController>& centre,
                                            const PayCenterOrder& order, const std::string& orderNumber,
                                            const std::string& status, const std::optional<PayPlugError>& error) {
    if (centre) centre->endPayment(!error);
    if (error) {
        KavHUD::showErrorWithStr(error->domain);
        reportFailureTo(order, error->domain + orderNumber, status, order.aliPayMoney);
    } else {
        reportSuccessTo(order, status + orderNumber, order.aliPayMoney);
    }
}

// ---- WeChat Pay and QQ Wallet ---------------------------------------------------------------

void PayViewController::doWXPay() {
    if (!beginPayment()) return;
    auto me = self();
    requestWalletParameters(
        getWeiXinPayInfoWithPaytype, "wx", order_,
        [me](std::shared_ptr<WeiXinInfo> info) { me->onWeChatPayInfoLoaded(info); },
        [me](const Text& message) {
            KavHUD::showErrorWithStr(message);
            me->endPayment(false);
        });
}

void PayViewController::onWeChatPayInfoLoaded(const std::shared_ptr<WeiXinInfo>& info) {
    auto w = info ? info : std::make_shared<WeiXinInfo>();
    auto plug = PayPlug::sharedInstance();
    plug->setProductPrice(order_.aliPayMoney);
    plug->setPayWay(PayPlugWayWeChat);
    plug->setCpEX(order_.cpExtend);
    plug->setAppid(w->appid());
    plug->setNoncestr(w->noncestr());
    plug->setPackage(w->package());
    plug->setPartnerid(w->partnerid());
    plug->setPrepayid(w->prepayid());
    plug->setSign(w->sign());
    plug->setTimestamp(w->timestamp());
    // The driver reports a WeChat payment twice, in either order: "WX" when
    // the player closes its prompt, and the WeChat app's answer. Each reaches
    // the game once; the payment is over when both have come.
    struct Heard {
        bool prompt = false;
        bool answer = false;
    };
    auto heard = std::make_shared<Heard>();
    std::weak_ptr<PayViewController> weak = self();
    handToDriver([weak, order = order_, stamp = w->timestamp(), heard](const std::string& status,
                                                                      const std::optional<PayPlugError>& error) {
        bool& seen = !error && status == "WX" ? heard->prompt : heard->answer;
        if (seen) return;
        seen = true;
        onWalletPayFinished(weak.lock(), order, stamp, status, error);
    });
}

void PayViewController::doQQPay() {
    if (!beginPayment()) return;
    auto me = self();
    requestWalletParameters(
        getQQWalletPayInfoWithPaytype, "qq", order_,
        [me](std::shared_ptr<QQPayInfo> info) { me->onQQWalletInfoLoaded(info); },
        [me](const Text& message) { me->onQQWalletInfoFailed(message); });
}

void PayViewController::onQQWalletInfoLoaded(const std::shared_ptr<QQPayInfo>& info) {
    auto q = info ? info : std::make_shared<QQPayInfo>();
    auto plug = PayPlug::sharedInstance();
    plug->setProductPrice(order_.aliPayMoney);
    plug->setPayWay(PayPlugWayQQWallet);
    plug->setCpEX(order_.cpExtend);
    plug->setQqInfo(q);
    std::weak_ptr<PayViewController> weak = self();
    const PayPlugPaymentID payment = handToDriver(
        [weak, order = order_, stamp = q->timeStamp()](const std::string& status,
                                                       const std::optional<PayPlugError>& error) {
            onWalletPayFinished(weak.lock(), order, stamp, status, error);
        });
    // The driver's QQ Wallet channel launches no payment app here and reports
    // nothing: the payment cannot go on, and the game hears so once.
    endDriverPayment(payment, "2", PayPlugError{"支付失败", 2, std::nullopt});
}

void PayViewController::onQQWalletInfoFailed(const Text& message) {
    // The game hears of a QQ Wallet payment that could not begin, once.
    KavHUD::showErrorWithStr(message);
    endPayment(false);
    reportFailure(message, std::string("3"), order_.aliPayMoney);
}

void PayViewController::onWalletPayFinished(const std::shared_ptr<PayViewController>& centre,
                                            const PayCenterOrder& order, const Text& stamp,
                                            const std::string& status, const std::optional<PayPlugError>& error) {
    // The player closing the driver's prompt ("WX") is not the payment's
    // outcome: the payment app's answer, before or after it, is.
    if (centre && (error || status != "WX")) centre->endPayment(!error);
    if (error)
        reportFailureTo(order, error->domain + stamp.value_or(""), status, order.aliPayMoney);
    else
        reportSuccessTo(order, status, order.aliPayMoney);
    // A centre that has gone was closed already: closing it again would only
    // show the floating helper again.
    if (centre)
        centre->popAction();
    else
        showFirstHelper(ui::Application::shared().keyWindow());
}

void PayViewController::payWithCurrency() {
    if (!beginPayment()) return;
    const Text amount = amountText();
    auto me = self();
    rrPayWithPayMoney(
        amount, order_.productName, order_.productDesc, order_.cpExtend, order_.roleid,
        [me, amount](std::shared_ptr<MZbPay> reply) { me->onCurrencyPaySucceeded(reply, amount); },
        [me, amount](const Text& message, const Text& code) { me->onCurrencyPayFailed(message, code, amount); });
}

void PayViewController::onCurrencyPaySucceeded(const std::shared_ptr<MZbPay>& reply, const Text& amount) {
    endPayment(true);
    if (isViewLoaded()) view()->endEditing(true);
    const Text message = reply ? reply->mesage() : std::nullopt;
    KavHUD::showSuccessWithStr(message);
    reportSuccess(message, amount);
}

void PayViewController::onCurrencyPayFailed(const Text& message, const Text& code, const Text& amount) {
    endPayment(false);
    KavHUD::showErrorWithStr(message);
    reportFailure(message, code, amount);
}

std::string PayViewController::orderNumberFor(double secondsSince1970, std::uint32_t random) {
    const double ms = secondsSince1970 * 1000.0;
    const std::uint32_t r = static_cast<std::uint32_t>(random + 1000u) % 10000u;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.f%.4" PRIu32, ms, r);
    return buffer;
}

std::size_t PayViewController::paymentsHandedToDriver() { return driverPayments().size(); }

std::string PayViewController::getOrderNumber() {
    static std::random_device device;
    return orderNumberFor(foundation::RunLoop::main().timeIntervalSince1970(), static_cast<std::uint32_t>(device()));
}

void PayViewController::popAction() {
    auto keep = self();
    showFirstHelper(ui::Application::shared().keyWindow());
    KVBASEVC::popAction();
}
