// The payment centre: the screen on which the player pays for a game item, and
// the logic behind it. A game reaches it through the facade's payment
// operation, which calls the entry loadToPayVCWithroleid with the order and two
// report callbacks; the entry keeps them in the process-wide PayCenterOrder
// and presents the centre in a KVBASENav (under a login panel that is up, in
// the window the panel hands back when it closes). The player picks one of
// four pay ways and taps the pay button; the centre runs that way's road (SDK
// server requests, the payment driver PayPlug) and reports the outcome to the
// game.
//
// The screen: pay-way buttons, the amount field (the price in yuan, or in
// platform currency), the hint label that also shows the platform-currency
// balance, and a pop-up menu in the bar that leads to the charge records,
// the service contacts and the payment explanation (the segues "pay2record",
// "pay2call", "pay2explain" of the storyboard "PayShow").
//
// Every centre keeps the order it was opened with: its payments report to the
// callbacks of that opening, however late their results come and whatever
// openings came since. A payment runs from the tap to its outcome; meanwhile
// a tap on the pay button begins nothing and a notice says that a payment is
// under way; once the order is paid a tap says so, so a double tap never pays
// one order twice. After a failed or cancelled payment the button pays again. A price that cannot be paid exactly
// in the chosen way is refused, never rounded. A payment waiting for a late
// answer keeps only its order, not its centre: a closed centre goes with its
// screens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "sdk/NetWoring/Model/GetMyRRResult.h"
#include "sdk/NetWoring/Model/MZbPay.h"
#include "sdk/NetWoring/Model/NotifyServer.h"
#include "sdk/NetWoring/Model/QQPayInfo.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"
#include "sdk/PaySDK/PayPlug.h"
#include "sdk/view/KVBASEVC.h"

// The pay ways of the centre (not the driver's numbering).
enum PayCenterStyle : unsigned long {
    PayCenterStyleAlipay = 0,
    PayCenterStyleCurrency = 1,
    PayCenterStyleWeChat = 2,
    PayCenterStyleQQWallet = 3,
};

// Success: (message, money). Failure: (message, code text, money).
using PayCenterSuccessBlock =
    std::function<void(const std::optional<std::string>& message, const std::optional<std::string>& money)>;
using PayCenterFailedBlock =
    std::function<void(const std::optional<std::string>& message, const std::optional<std::string>& code,
                       const std::optional<std::string>& money)>;

// One opening of the centre: the game's order and its report callbacks. The
// server id is kept too, so that a centre's payments go to its own server
// even after a later opening.
struct PayCenterOrder {
    std::optional<std::string> aliPayMoney;
    std::optional<std::string> productName;
    std::optional<std::string> productDesc;
    std::optional<std::string> roleid;
    std::optional<std::string> cpExtend;
    std::optional<std::string> ServiceID;
    PayCenterSuccessBlock success;
    PayCenterFailedBlock faild;

    // The order of the latest opening (empty before the first); every opening
    // replaces all of it.
    static const PayCenterOrder& current();
};

class PayViewController : public KVBASEVC, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // The storyboard, its centre scene and the menu's segues.
    static constexpr const char* kStoryboard = "PayShow";
    static constexpr const char* kSceneIdentifier = "PayVC";
    // The reuse identifier of the menu's cells.
    static constexpr const char* kMenuCellIdentifier = "PellTableViewSelectIdentifier";
    // Refusals of a price that cannot be paid exactly.
    static constexpr const char* kAmountRefused = "支付金额有误，无法支付";
    static constexpr const char* kCurrencyAmountRefused = "该金额无法用平台币支付";
    // The code of a price refused before any request: none of the server's
    // statuses, the payment apps' codes ("1" to "3") or the code of a server
    // that cannot be reached ("501").
    static constexpr const char* kAmountRefusedCode = "-100";
    // The notices of a pay button tapped while a payment of the centre is
    // under way, and once its order is paid.
    static constexpr const char* kPaymentUnderWay = "支付进行中，请稍候";
    static constexpr const char* kOrderPaid = "该订单已支付";

    // ---- entry ---------------------------------------------------------------
    // Keeps the order and the callbacks (replacing those of the last
    // opening), records the server id in the session store, hides the
    // floating helper and presents a new centre in a KVBASENav over what the
    // key window shows.
    static void loadToPayVCWithroleid(const std::optional<std::string>& roleid,
                                      const std::optional<std::string>& ServiceID,
                                      const std::optional<std::string>& aliPayMoney,
                                      const std::optional<std::string>& cpExtend,
                                      const std::optional<std::string>& productName,
                                      const std::optional<std::string>& productDesc, PayCenterSuccessBlock success,
                                      PayCenterFailedBlock faild);

    // Registers the storyboard "PayShow" of the bundle at `bundlePath`: the
    // scene "PayVC", the charge-record, contact and explanation scenes with
    // the segues to them, and the nibs "HeaderCell" and "RecordCell".
    static void registerStoryboard(const std::string& bundlePath);

    static std::shared_ptr<PayViewController> create();
    PayViewController();

    // The order this centre was opened with.
    const PayCenterOrder& order() const { return order_; }
    void setOrder(PayCenterOrder order) { order_ = std::move(order); }

    // ---- loading and the bar -------------------------------------------------
    // Back arrow, pay way 0 (Alipay), then setUpUI.
    void viewDidLoad() override;
    // Pay button corners and shadow, the bar title "充值中心", the menu item.
    void setUpUI();
    // Ends editing in the screen's view.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

    // ---- the pop-up menu -------------------------------------------------------
    // The menu titles, made on first read.
    const std::vector<std::string>& dataArray();
    // Opens the menu: a dimming view over the whole navigation controller and
    // the menu table growing out of its top right corner.
    void setUpTableView();
    // Closes the menu; table and dimming view go when the animation ends.
    void tapBackgroundClick();
    void rightBtnClick();
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellRef cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

    // ---- pay ways and balance ------------------------------------------------------
    void zhifuPay(ui::Button& sender);
    void pingtaiPay(ui::Button& sender);
    void weixinPay(ui::Button& sender);
    void qqPay(ui::Button& sender);
    // Asks for the platform-currency balance (the hint label shows it).
    void RefreshRR(ui::Button* sender);
    // Chooses the pay way: the amount field, the selected button, the hint.
    void setUsingStyle(unsigned long style);
    unsigned long UsingStyle() const { return UsingStyle_; }

    // ---- paying --------------------------------------------------------------------
    // The pay button: runs the road of the current pay way.
    void payAction(ui::Button& sender);
    // The WeChat Pay and QQ Wallet roads.
    void doWXPay();
    void doQQPay();
    // Closes the centre (the back arrow calls it too) and shows the floating
    // helper again.
    void popAction() override;
    // A new order number: the milliseconds since 1970 followed by four digits
    // of (random + 1000) mod 10000.
    static std::string getOrderNumber();
    // The order number for a given time and random number.
    static std::string orderNumberFor(double secondsSince1970, std::uint32_t random);
    // The payments of centres that wait for a report of the payment driver.
    static std::size_t paymentsHandedToDriver();
    // Whether a payment of this centre is under way, and whether it paid.
    bool isPaying() const { return paying_; }
    bool isPaid() const { return paid_; }

    // ---- outlets ---------------------------------------------------------------------
    std::shared_ptr<ui::Button> weixinPayBtn() const { return weixinPayBtn_.lock(); }
    void setWeixinPayBtn(const std::shared_ptr<ui::Button>& b) { weixinPayBtn_ = b; }
    std::shared_ptr<ui::Button> zhifuPayBtn() const { return zhifuPayBtn_.lock(); }
    void setZhifuPayBtn(const std::shared_ptr<ui::Button>& b) { zhifuPayBtn_ = b; }
    std::shared_ptr<ui::Button> rrBtn() const { return rrBtn_.lock(); }
    void setRrBtn(const std::shared_ptr<ui::Button>& b) { rrBtn_ = b; }
    std::shared_ptr<ui::Button> qqPayBtn() const { return qqPayBtn_.lock(); }
    void setQqPayBtn(const std::shared_ptr<ui::Button>& b) { qqPayBtn_ = b; }
    std::shared_ptr<ui::Button> payBtn() const { return payBtn_.lock(); }
    void setPayBtn(const std::shared_ptr<ui::Button>& b) { payBtn_ = b; }
    std::shared_ptr<ui::Button> RefreshRRBtn() const { return RefreshRRBtn_.lock(); }
    void setRefreshRRBtn(const std::shared_ptr<ui::Button>& b) { RefreshRRBtn_ = b; }
    std::shared_ptr<ui::TextField> PayMoneyTF() const { return PayMoneyTF_.lock(); }
    void setPayMoneyTF(const std::shared_ptr<ui::TextField>& f) { PayMoneyTF_ = f; }
    std::shared_ptr<ui::Label> zhifuLable() const { return zhifuLable_.lock(); }
    void setZhifuLable(const std::shared_ptr<ui::Label>& l) { zhifuLable_ = l; }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<ui::View> backgroundView() const { return backgroundView_.lock(); }

private:
    std::shared_ptr<PayViewController> self();
    void setHint(const std::string& text, bool fade);
    void onBalanceLoaded(const std::shared_ptr<GetMyRRResult>& result);
    void onBalanceFailed(const std::optional<std::string>& message);

    // A payment begins; false (nothing begins) while another runs or once
    // the order is paid.
    bool beginPayment();
    // A payment ended: paid, or failed or cancelled (the player may try
    // again).
    void endPayment(bool paid);
    // While a payment runs, and once the order is paid, the pay button begins
    // nothing and the player is told why: true then.
    bool refuseWhileLocked();
    // Refuses a price that the chosen way cannot pay exactly: the player is
    // told why, and the game hears a failure where the way reports one.
    bool refuseUnpayableAmount();
    void reportSuccess(const std::optional<std::string>& message, const std::optional<std::string>& money) const;
    void reportFailure(const std::optional<std::string>& message, const std::optional<std::string>& code,
                       const std::optional<std::string>& money) const;
    // The amount field's text.
    std::optional<std::string> amountText() const;

    void payWithAlipay();
    void onAlipayOrderRegistered(const std::string& orderNumber);
    void onAlipayOrderRegisterFailed(const std::optional<std::string>& message);
    // The driver's reports reach a payment's centre weakly: a closed centre
    // goes, and its payment's late reports still reach the caller of its
    // order.
    static void onAlipayPayFinished(const std::shared_ptr<PayViewController>& centre, const PayCenterOrder& order,
                                    const std::string& orderNumber, const std::string& status,
                                    const std::optional<PayPlugError>& error);
    void onWeChatPayInfoLoaded(const std::shared_ptr<WeiXinInfo>& info);
    void onQQWalletInfoLoaded(const std::shared_ptr<QQPayInfo>& info);
    void onQQWalletInfoFailed(const std::optional<std::string>& message);
    // A report of a WeChat Pay or QQ Wallet payment, as the driver makes it:
    // the report carries `stamp` after the error's domain; the centre closes.
    static void onWalletPayFinished(const std::shared_ptr<PayViewController>& centre, const PayCenterOrder& order,
                                    const std::optional<std::string>& stamp, const std::string& status,
                                    const std::optional<PayPlugError>& error);

    void payWithCurrency();
    void onCurrencyPaySucceeded(const std::shared_ptr<MZbPay>& reply, const std::optional<std::string>& amount);
    void onCurrencyPayFailed(const std::optional<std::string>& message, const std::optional<std::string>& code,
                             const std::optional<std::string>& amount);

    PayCenterOrder order_;
    unsigned long UsingStyle_ = PayCenterStyleAlipay;
    std::vector<std::string> dataArray_;
    bool paying_ = false;
    bool paid_ = false;

    std::weak_ptr<ui::Button> weixinPayBtn_;
    std::weak_ptr<ui::Button> zhifuPayBtn_;
    std::weak_ptr<ui::Button> rrBtn_;
    std::weak_ptr<ui::Button> qqPayBtn_;
    std::weak_ptr<ui::Button> payBtn_;
    std::weak_ptr<ui::Button> RefreshRRBtn_;
    std::weak_ptr<ui::TextField> PayMoneyTF_;
    std::weak_ptr<ui::Label> zhifuLable_;
    std::weak_ptr<ui::TableView> tableView_;
    std::weak_ptr<ui::View> backgroundView_;
};
