/*
 * Launches payments through Alipay or WeChat Pay and passes their outcomes to the callback of the
 * latest doPay. doPay takes a new number and copies the pay way, then the chosen road calls await
 * for what it expects to hear. report and settle count this down, and the entry in open_ goes when
 * its count reaches zero. The Alipay road runs in sequence through the settings request, signing
 * and the client library, while the WeChat road splits into a prompt and an app answer that are
 * tracked in separate maps.
 */
#include "sdk/PaySDK/PayPlug.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <mutex>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/SynchronousRequest.h"
#include "platform/services/AlipaySDK.h"
#include "sdk/NetWoring/KVPayAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/PaySDK/DataSigner.h"
#include "sdk/PaySDK/NSDataBase64Additions.h"
#include "sdk/PaySDK/ProductOrder.h"
#include "platform/foundation/BoundedJSON.h"

namespace {

// Guards creating, reading and resetting the slot, not the members of the driver in it.
std::mutex instanceLock;
std::shared_ptr<PayPlug>& instanceSlot() {
    // Allocated once and not deleted, so the slot is not torn down by static destruction at
    // process exit.
    static std::shared_ptr<PayPlug>* slot = new std::shared_ptr<PayPlug>();
    return *slot;
}

// The integer value of a text as the platform reads one: leading white space,
// an optional sign and the decimal digits that follow, clamped to 32 bits; 0
// when there is no number.
int intValue(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::size_t i = 0;
    const std::string& s = *text;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        value = value * 10 + (s[i] - '0');
        // Stops before a long run of digits could overflow `value`. The bound is one above INT_MAX
        // so that "-2147483648" is read in full; anything beyond is clamped below.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// A member of the merchant settings, when it is a text.
std::optional<std::string> member(const nlohmann::json& settings, const char* name) {
    if (!settings.is_object()) return std::nullopt;
    auto it = settings.find(name);
    // A member of another JSON type counts as absent: a bare number 9000 gives nothing, the text
    // "9000" is returned.
    if (it == settings.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void wipe(std::string& secret) {
    // clear() alone would leave the characters in the buffer; OPENSSL_cleanse overwrites them in a
    // way the compiler does not optimise away.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

std::shared_ptr<PayPlug> PayPlug::sharedInstance() {
    std::lock_guard<std::mutex> lock(instanceLock);
    auto& slot = instanceSlot();
    // std::make_shared cannot reach the private constructor, hence the plain new.
    if (!slot) slot = std::shared_ptr<PayPlug>(new PayPlug());
    return slot;
}

void PayPlug::distroyInstance() {
    std::lock_guard<std::mutex> lock(instanceLock);
    // This drops only the slot's reference. The callbacks of an Alipay launch capture their own,
    // so a driver with one pending outlives the reset.
    instanceSlot().reset();
}

unsigned long PayPlug::payWayOf(PayPlugPaymentID payment) const {
    auto it = open_.find(payment);
    return it == open_.end() ? payWay_ : it->second.payWay;
}

// Each call needs one matching settle, directly or through report; otherwise the entry stays in
// open_ and awaitsReport keeps answering true.
void PayPlug::await(PayPlugPaymentID payment) {
    // try_emplace leaves an existing entry alone, so the pay way recorded first stays even if
    // setPayWay is called later. payWay_ itself serves a road that is called before any doPay.
    auto it = open_.try_emplace(payment, OpenPayment{payment_ != 0 ? latestWay_ : payWay_, 0}).first;
    ++it->second.awaited;
}

unsigned long PayPlug::settle(PayPlugPaymentID payment) {
    auto it = open_.find(payment);
    // A payment no longer held changes no count and is given the current pay way.
    if (it == open_.end()) return payWay_;
    // Copied before the erase, which invalidates `it`.
    const unsigned long way = it->second.payWay;
    if (--it->second.awaited <= 0) open_.erase(it);
    return way;
}

void PayPlug::report(PayPlugPaymentID payment, const std::string& status, const std::optional<PayPlugError>& error) {
    // Settling comes first, so during the last report the callback already finds the payment
    // closed, and the count goes down even when no callback is set.
    const unsigned long way = settle(payment);
    if (!block_) return;
    auto block = block_;  // the callback may start the next payment
    block(way, status, error, payment);
}

void PayPlug::showAlert(const std::string& title) {
    ui::AlertView::create(title, std::nullopt, nullptr, std::string("确定"))->show();
}

PayPlugPaymentID PayPlug::doPay(PayPlugResultBlock block) {
    block_ = std::move(block);
    // The number is taken before the road starts because the roads read payment_ to learn whose
    // launch they are. A pay way that matches no case still uses up a number.
    const PayPlugPaymentID payment = ++payment_;
    latestWay_ = payWay_;
    switch (payWay_) {
        case PayPlugWayWeChat: WeChatPay(); break;
        case PayPlugWayAlipay: Alipay(); break;
        case PayPlugWayQQWallet: QQWalletPay(); break;
        default: break;
    }
    return payment;
}

// ---- Alipay -------------------------------------------------------------------------

void PayPlug::Alipay() {
    auto self = shared_from_this();
    // One await covers both stages: a failure to load the settings or to sign is reported in place
    // of the Alipay result, so a single report ends the launch wherever it stops.
    const PayPlugPaymentID payment = payment_;
    await(payment);  // the merchant settings, then the Alipay result
    GetPayWayssuccess([self, payment](const Text& text) { self->onAlipayMerchantInfoLoaded(payment, text); },
                      [self, payment](const Text&) { self->onAlipayMerchantInfoFailed(payment); });
}

void PayPlug::onAlipayMerchantInfoLoaded(PayPlugPaymentID payment, const Text& text) {
    // Absent text, or text that is not a JSON object, leaves this object empty, and the launch
    // goes on with each merchant member absent.
    nlohmann::json settings = nlohmann::json::object();
    if (text) {
        auto parsed = foundation::parseBoundedJSON(*text);
        if (parsed.is_object()) settings = std::move(parsed);
    }
    // The launch belongs to `payment` even when a later doPay came meanwhile.
    const PayPlugPaymentID latest = payment_;
    payment_ = payment;
    doPayWithParameter(settings);
    payment_ = latest;
    // get_ref reaches the string inside the JSON value itself; get would return a copy and the
    // wipe would miss the original.
    if (auto it = settings.find("PRIVATE"); it != settings.end() && it->is_string())
        wipe(it->get_ref<std::string&>());
}

void PayPlug::onAlipayMerchantInfoFailed(PayPlugPaymentID payment) {
    // Domain, status and code are the same as for a failed signing; only the extra information
    // tells the two apart.
    report(payment, "3", PayPlugError{"服务器错误", 3, std::string("连接服务器失败")});
}

void PayPlug::doPayWithParameter(const nlohmann::json& settings) {
    // Copied for the result callback, because payment_ may name another payment by the time the
    // client library answers.
    const PayPlugPaymentID payment = payment_;
    ProductOrder order;
    order.setPartner(member(settings, "DEFAULT_PARTNER"));
    order.setSeller(member(settings, "DEFAULT_SELLER"));
    order.setTradeNO(sn_);
    order.setProductName(productTitle_);
    order.setProductDescription(productDesc_);
    order.setAmount(productPrice_);
    order.setNotifyURL(member(settings, "URL_NOTIFY_URL"));
    order.setService(std::string("mobile.securitypay.pay"));
    order.setPaymentType(std::string("1"));
    order.setInputCharset(std::string("utf-8"));
    order.setItBPay(std::string("30m"));
    order.setShowUrl(QXSettings::alipayShowURL());
    // The signature is made over exactly this text, so the same string has to go into orderString;
    // a change in between would make the signature fail to match.
    const std::string orderSpec = order.description();
    QX_DEBUG("orderSpec = " + orderSpec);

    std::string key = member(settings, "PRIVATE").value_or("");
    std::optional<std::string> signature;
    {
        // The block releases this reference to the signer before `key` is wiped.
        auto signer = signerForPrivateKey(key);
        signature = signer->signString(orderSpec);
    }
    wipe(key);
    if (!signature) {
        // An order that cannot be signed cannot be paid: the caller hears it
        // once, as a failure of the merchant settings.
        report(payment, "3", PayPlugError{"服务器错误", 3, std::string("商户签名失败")});
        return;
    }
    const std::string orderString =
        orderSpec + "&sign=\"" + *signature + "\"&sign_type=\"RSA\"";
    // A game id of "12" gives "QXAliPayScheme12"; without one the bare prefix is used.
    const std::string scheme = "QXAliPayScheme" + ShareVale::sharedInstance()->gameID().value_or("");
    auto self = shared_from_this();
    services::AlipaySDK::defaultService().payOrder(
        orderString, scheme,
        [self, payment](const nlohmann::json& result) { self->onAlipayClientResult(payment, result); });
}

void PayPlug::onAlipayClientResult(PayPlugPaymentID payment, const nlohmann::json& result) {
    QX_DEBUG("支付宝信息->" + result.dump());
    // With no callback there is no alert either, but the payment must still be settled or it would
    // stay open.
    if (!block_) {
        settle(payment);
        return;
    }
    // A missing status matches neither code below, so it ends in the last branch as status "2"
    // with error code 0.
    const Text status = member(result, "resultStatus");
    const std::string memo = member(result, "memo").value_or("");
    if (status == "9000") {
        report(payment, "支付成功", std::nullopt);
        showAlert("支付宝支付成功");
        QX_DEBUG("支付宝支付成功");
    } else if (status == "6001") {
        // The callback's status is the driver's own "1" for a cancelled payment and "2" for other
        // failures; the library's number, here 6001, travels in the error code.
        report(payment, "1", PayPlugError{"支付失败,用户取消支付", intValue(status), memo});
        showAlert("支付宝支付失败,用户取消支付");
        QX_DEBUG("支付宝支付失败,用户取消支付");
    } else {
        report(payment, "2", PayPlugError{"支付失败", intValue(status), memo});
        showAlert("支付宝支付失败");
        QX_DEBUG("支付宝支付失败");
    }
}

// ---- WeChat Pay ---------------------------------------------------------------------

void PayPlug::WeChatPay() {
    const PayPlugPaymentID payment = payment_;
    const std::string appid = appid_.value_or("");
    services::WXApi::registerApp(appid, "微信支付");
    ShareVale::sharedInstance()->setWxappID(appid_);

    services::PayReq request;
    request.openID = appid;
    request.partnerId = partnerid_.value_or("");
    request.prepayId = prepayid_.value_or("");
    request.nonceStr = noncestr_.value_or("");
    // Missing or non-numeric text is sent as 0.
    request.timeStamp = static_cast<std::uint32_t>(intValue(timestamp_));
    request.package = package_.value_or("");
    request.sign = sign_.value_or("");
    // A request that was sent is counted twice, here and in awaitAnswer; one that could not be
    // sent is counted once and ends when the prompt closes.
    await(payment);  // the prompt
    // A failed send still shows the prompt; nothing can answer it.
    if (services::WXApi::sendReq(request)) awaitAnswer(request.prepayId, payment);

    auto prompt = ui::AlertView::create(std::string("提示"), std::string("请在微信页面完成支付操作"),
                                        shared_from_this(), std::string("取消支付"), {"完成支付"});
    // Entered before show() so that the dismissal can find its payment. The alert's address serves
    // only as a key and does not keep the alert alive.
    prompts_[prompt.get()] = payment;
    prompt->show();
}

void PayPlug::awaitAnswer(const std::string& prepayId, PayPlugPaymentID payment) {
    // A prepay id sent again belongs to its latest payment.
    if (auto it = wechatPayments_.find(prepayId); it != wechatPayments_.end()) {
        // The older payment loses its claim to an answer but may still have a prompt open, so its
        // count goes down by one and the entry is not simply erased.
        settle(it->second);
        wechatPayments_.erase(it);
    }
    // With 16 ids waiting, a 17th pushes out the one with the lowest payment number. An id sent
    // again was removed just above, so it takes back its own place and pushes out nobody.
    if (wechatPayments_.size() >= kAnswersAwaited) {
        auto earliest = std::min_element(wechatPayments_.begin(), wechatPayments_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
        settle(earliest->second);
        wechatPayments_.erase(earliest);
    }
    wechatPayments_.emplace(prepayId, payment);
    await(payment);
}

void PayPlug::alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int /*buttonIndex*/) {
    auto it = prompts_.find(&alert);
    // An alert that is not in the map, such as one already handled, is ignored.
    if (it == prompts_.end()) return;
    const PayPlugPaymentID payment = it->second;
    // Removed before the report, since the callback may start another WeChat payment and so change
    // this map.
    prompts_.erase(it);
    // The status carries no error whichever button was pressed; it says that the prompt is gone,
    // not how the payment ended.
    report(payment, "WX", std::nullopt);
}

void PayPlug::onResp(const services::BaseResp& resp) {
    QX_DEBUG("---------");
    if (resp.kind != services::BaseResp::Kind::Pay) return;
    if (!block_) return;
    // An answer for a prepay id this process never sent, or whose payment
    // has had its answer already, belongs to no payment of ours (0): it shows
    // the player nothing and reaches no caller.
    PayPlugPaymentID payment = 0;
    if (auto it = wechatPayments_.find(resp.returnKey); it != wechatPayments_.end()) {
        payment = it->second;
        // Taken out before anything is shown or reported, so a second delivery of the same answer
        // finds no entry.
        wechatPayments_.erase(it);
    }
    // doPay numbers from 1, which leaves 0 free to mean that no payment matched.
    if (payment == 0) return;
    if (resp.errCode == 0) {
        showAlert("微信支付成功");
        report(payment, "支付成功", std::nullopt);
        QX_DEBUG("微信支付成功");
    } else if (resp.errCode == -2) {
        showAlert("支付失败,用户取消支付");
        report(payment, "支付失败,用户取消支付", PayPlugError{"用户取消", -2, std::nullopt});
        QX_DEBUG("微信支付失败,用户取消支付");
    } else {
        showAlert("微信支付失败");
        // The status is the app's own error text here, or empty when it gave none, so callers
        // should tell failures apart by the error code.
        report(payment, resp.errStr.value_or(""), PayPlugError{"支付失败", resp.errCode, std::nullopt});
        QX_DEBUG("微信支付失败");
    }
}

// ---- QQ Wallet ----------------------------------------------------------------------

void PayPlug::QQWalletPay() {}

std::optional<std::string> PayPlug::getTokenIDForThisDemo() const {
    auto url = net::URL::parse(QXSettings::qqWalletTokenURL());
    if (!url) return std::nullopt;
    auto result = net::sendSynchronousRequest(net::URLRequest(*url));
    if (result.error) return std::nullopt;
    auto body = foundation::parseBoundedJSON(result.data);
    // A body that is not a JSON object, or a token that is not text, also gives nothing.
    return member(body, "token");
}

std::string PayPlug::getNonce() const {
    char buffer[64];
    double now = foundation::RunLoop::main().now();
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double. It adds no terminating null, so the string is built up to `end`.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, now);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(now);
}

foundation::Bytes PayPlug::hmacSha1(const foundation::Bytes& data, const foundation::Bytes& key) {
    // Digest takes the key first and this method takes the data first. Both have the same type, so
    // a mix-up would compile and give a wrong code.
    return foundation::Digest::hmacSha1(key, data);
}

std::string PayPlug::getMySignatureWithAppId(const std::string& appId, const std::string& bargainorId,
                                             const std::string& nonce, const std::string& tokenId,
                                             const std::string& signingKey) {
    // The order of the fields and the empty pubAcc are part of the signed bytes; changing either
    // changes the signature.
    const std::string text = "appId=" + appId + "&bargainorId=" + bargainorId + "&nonce=" + nonce +
                             "&pubAcc=&tokenId=" + tokenId;
    // The "&" belongs to the key: a signing key "abc" is used as "abc&".
    const std::string key = signingKey + "&";
    return base64Encoding(hmacSha1(foundation::Bytes(text.begin(), text.end()),
                                   foundation::Bytes(key.begin(), key.end())));
}
