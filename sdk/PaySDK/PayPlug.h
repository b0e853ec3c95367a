// The payment driver: the one object of the process that launches a payment in
// a payment app and turns the app's answer into result reports.
//
// The payment centre fills the order data of the chosen pay way, sets payWay
// and calls doPay with its result callback; doPay runs the road of payWay:
//   Alipay (1):    fetch the merchant settings from the SDK server, build and
//                  sign the order string, hand it to the Alipay client library
//                  with the return scheme "QXAliPayScheme<gameID>", report the
//                  library's result (with an alert).
//   WeChat (0):    register the WeChat app id, record it in ShareVale, send the
//                  pay request, show the prompt; report "WX" when the prompt
//                  closes and the WeChat app's answer (handed over by the
//                  facade's return-URL road through onResp), in whichever
//                  order they come. An answer is taken once, and only for a
//                  prepay id this process sent.
//   QQ Wallet (2): nothing is launched.
//
// Every doPay is a payment of its own with a number (doPay's answer, counting
// from 1). The driver holds one callback, the latest doPay's, and every report
// goes to it; each report carries the number and the pay way of the payment
// it belongs to, so that a caller that started a later payment can tell a
// late answer of an earlier one apart.
//
// Of a payment the driver keeps only what may still report: its number and
// pay way while a report of it is to come (the merchant settings or the
// Alipay result, the WeChat prompt, the WeChat app's answer), and the prepay
// id of a WeChat request the WeChat app took, until its answer. A request no
// app took gets no answer. The answers of at most kAnswersAwaited WeChat
// payments are awaited: sending one more forgets the earliest of them, whose
// answer is then stale.
//
// The merchant's settings, above all its RSA private key, live only during one
// launch and are never logged, stored or shown. A launch that cannot sign its
// order reports one failure (status "3") instead of stopping silently.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bytes.h"
#include "platform/services/WXApi.h"
#include "platform/ui/AlertView.h"
#include "sdk/NetWoring/Model/QQPayInfo.h"

// The numbering of PayPlug::payWay (not the payment centre's own numbering).
enum PayPlugWay : unsigned long {
    PayPlugWayWeChat = 0,
    PayPlugWayAlipay = 1,
    PayPlugWayQQWallet = 2,
};

// The error of a report: a domain text, an integer code and, where there is
// one, the extra information under "ErrorInfo".
struct PayPlugError {
    std::string domain;
    long code = 0;
    std::optional<std::string> errorInfo;
};

// The number of one payment (doPay's answer); 0 belongs to no payment of this
// process (a WeChat answer that no WeChat payment of this process waits for,
// which the driver drops: it shows nothing and reports nothing).
using PayPlugPaymentID = std::uint64_t;

// One report: the pay way of the payment it belongs to, the status text, the
// error or nothing, and the payment's number.
using PayPlugResultBlock = std::function<void(unsigned long payWay, const std::string& status,
                                              const std::optional<PayPlugError>& error, PayPlugPaymentID payment)>;

class PayPlug : public ui::AlertViewDelegate,
                public services::WXApiDelegate,
                public std::enable_shared_from_this<PayPlug> {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<PayPlug> sharedInstance();
    // Tests: forget the process-wide driver (the next sharedInstance makes a
    // new one).
    static void distroyInstance();

    // ---- properties -----------------------------------------------------------
    const PayPlugResultBlock& block() const { return block_; }
    const Text& sn() const { return sn_; }
    void setSn(Text v) { sn_ = std::move(v); }
    const Text& productTitle() const { return productTitle_; }
    void setProductTitle(Text v) { productTitle_ = std::move(v); }
    const Text& productDesc() const { return productDesc_; }
    void setProductDesc(Text v) { productDesc_ = std::move(v); }
    const Text& productPrice() const { return productPrice_; }
    void setProductPrice(Text v) { productPrice_ = std::move(v); }
    unsigned long payWay() const { return payWay_; }
    void setPayWay(unsigned long v) { payWay_ = v; }
    const Text& cpEX() const { return cpEX_; }
    void setCpEX(Text v) { cpEX_ = std::move(v); }
    const Text& appid() const { return appid_; }
    void setAppid(Text v) { appid_ = std::move(v); }
    const Text& noncestr() const { return noncestr_; }
    void setNoncestr(Text v) { noncestr_ = std::move(v); }
    const Text& package() const { return package_; }
    void setPackage(Text v) { package_ = std::move(v); }
    const Text& partnerid() const { return partnerid_; }
    void setPartnerid(Text v) { partnerid_ = std::move(v); }
    const Text& prepayid() const { return prepayid_; }
    void setPrepayid(Text v) { prepayid_ = std::move(v); }
    const Text& sign() const { return sign_; }
    void setSign(Text v) { sign_ = std::move(v); }
    const Text& timestamp() const { return timestamp_; }
    void setTimestamp(Text v) { timestamp_ = std::move(v); }
    const std::shared_ptr<QQPayInfo>& qqInfo() const { return qqInfo_; }
    void setQqInfo(std::shared_ptr<QQPayInfo> v) { qqInfo_ = std::move(v); }

    // ---- operations -----------------------------------------------------------
    // Holds `block` (replacing the earlier one), starts the road of payWay and
    // answers the new payment's number.
    PayPlugPaymentID doPay(PayPlugResultBlock block);
    // The number of the latest doPay (0 before the first).
    PayPlugPaymentID currentPayment() const { return payment_; }

    // The receiver of the WeChat client library's responses. A pay response
    // for a prepay id that no payment of this process waits for is dropped.
    void onResp(const services::BaseResp& resp) override;
    // The end of the WeChat prompt (either button).
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    // The roads (doPay and the merchant-settings answer call them).
    void Alipay();
    void doPayWithParameter(const nlohmann::json& settings);
    void WeChatPay();
    void QQWalletPay();

    // QQ Wallet helpers that no flow calls.
    // A blocking GET of the setting qqWalletTokenURL: its JSON "token" member,
    // or nothing. Never call it on the main thread.
    std::optional<std::string> getTokenIDForThisDemo() const;
    // The current time in seconds since 1970 as decimal text.
    std::string getNonce() const;
    static foundation::Bytes hmacSha1(const foundation::Bytes& data, const foundation::Bytes& key);
    // Base64 of the HMAC-SHA1 of
    // "appId=..&bargainorId=..&nonce=..&pubAcc=&tokenId=.." under signingKey + "&".
    static std::string getMySignatureWithAppId(const std::string& appId, const std::string& bargainorId,
                                               const std::string& nonce, const std::string& tokenId,
                                               const std::string& signingKey);

    // The pay way of payment `payment` as it was when that payment began,
    // while a report of it may still come; the current payWay otherwise.
    unsigned long payWayOf(PayPlugPaymentID payment) const;

    // The most WeChat payments whose app has not answered that the driver
    // waits for.
    static constexpr std::size_t kAnswersAwaited = 16;
    // Whether a report of payment `payment` may still come.
    bool awaitsReport(PayPlugPaymentID payment) const { return open_.contains(payment); }
    // The payments the driver holds anything of: those whose reports may
    // still come.
    std::size_t openPayments() const { return open_.size(); }

private:
    // A payment a report of which may still come: its pay way and how many
    // reports (or launches that end in one) are still to come.
    struct OpenPayment {
        unsigned long payWay;
        int awaited;
    };

    PayPlug() = default;
    // One more report of `payment` is to come.
    void await(PayPlugPaymentID payment);
    // One of them came, or can no longer come; a payment none of whose
    // reports can come is forgotten. Answers its pay way.
    unsigned long settle(PayPlugPaymentID payment);
    // The report of `payment` as the one that settles it.
    void report(PayPlugPaymentID payment, const std::string& status, const std::optional<PayPlugError>& error);
    // The WeChat app took the request of `payment` with `prepayId`: its
    // answer is awaited.
    void awaitAnswer(const std::string& prepayId, PayPlugPaymentID payment);
    void onAlipayMerchantInfoLoaded(PayPlugPaymentID payment, const Text& text);
    void onAlipayMerchantInfoFailed(PayPlugPaymentID payment);
    void onAlipayClientResult(PayPlugPaymentID payment, const nlohmann::json& result);
    static void showAlert(const std::string& title);

    PayPlugResultBlock block_;
    Text sn_, productTitle_, productDesc_, productPrice_;
    unsigned long payWay_ = PayPlugWayWeChat;
    Text cpEX_, appid_, noncestr_, package_, partnerid_, prepayid_, sign_, timestamp_;
    std::shared_ptr<QQPayInfo> qqInfo_;

    PayPlugPaymentID payment_ = 0;
    // The pay way of the latest doPay.
    unsigned long latestWay_ = PayPlugWayWeChat;
    // The payments a report of which may still come, by number.
    std::map<PayPlugPaymentID, OpenPayment> open_;
    // The WeChat payment each prepay id the WeChat app took belongs to, until
    // its answer.
    std::map<std::string, PayPlugPaymentID> wechatPayments_;
    // The WeChat prompt on screen and its payment.
    std::map<const ui::AlertView*, PayPlugPaymentID> prompts_;
};
