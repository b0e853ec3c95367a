// The stand-in Alipay app, reached through the URL scheme "alipay". It takes
// one order at a time from the Alipay client library, checks it as the
// provider does (a merchant it serves, the order text's RSA signature under
// that merchant's public key, the order's own fields), and shows the player
// the product and the amount with pay and cancel. Paying tells the merchant's
// server through the order's notify address (a notice signed with the
// merchant's notice key) and then returns to the application through its
// return URL with the result; cancelling returns "6001"; an order that does
// not check out is refused ("4000" with the reason), never paid.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/PaymentAppsSettings.h"

namespace services {

class PaymentAppScreen;

class AlipayApp : public std::enable_shared_from_this<AlipayApp> {
public:
    static constexpr const char* AppName = "支付宝";
    static constexpr const char* PayTitle = "确认付款";
    static constexpr const char* CancelTitle = "取消";
    static constexpr const char* BackTitle = "返回商户";

    explicit AlipayApp(std::map<std::string, AlipayMerchant> merchants) : merchants_(std::move(merchants)) {}

    // The app's part of a URL opened with its scheme; false when the URL is
    // not an order of the client library.
    bool handleURL(const std::string& url);

    // The screen on show, or null.
    std::shared_ptr<PaymentAppScreen> screen() const { return screen_; }

    // Why an order string is refused, or nothing when it checks out: its
    // signature is checked over the order text exactly as the merchant wrote
    // it, and only then are its fields read. `fields` gets the order's pairs
    // (without the signature's).
    std::optional<std::string> checkOrder(const std::string& orderString,
                                          std::map<std::string, std::string>& fields) const;

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // An order string as the order writer writes it: the order text (the
    // orderSpec), then the pairs sign="SIGNATURE" and sign_type="TYPE".
    struct SignedOrder {
        std::string orderSpec;
        std::string sign;
        std::string signType;
    };
    // The parts of an order string; nothing when it does not end in the two
    // signature pairs.
    static std::optional<SignedOrder> readSignedOrder(std::string_view orderString);
    // The pairs of an order text as the order writer writes them: name="value"
    // joined by "&", the values unescaped and free to hold '"', '&' and '=',
    // the known fields in their fixed order (partner, seller_id, out_trade_no,
    // subject, body, total_fee, notify_url, service, payment_type,
    // _input_charset, it_b_pay, show_url, sign_date, app_id), then pairs of
    // other names. A pair ends where '"&' and the next pair's name and '="'
    // follow. Where a value itself holds such a text, the text still reads,
    // with each pair beginning as late as the rest allows, so that the fields
    // at the end of the order, written by the merchant (amount, notify
    // address), are read as written. Nothing when the text is not of that
    // form; an empty text has no pairs.
    static std::optional<Pairs> readOrderSpec(std::string_view orderSpec);

private:
    struct Order {
        std::string payID;
        std::string fromScheme;
        std::string orderString;
        std::map<std::string, std::string> fields;
    };
    void pay();
    void finish(const std::string& status, const std::string& memo, bool success);

    std::map<std::string, AlipayMerchant> merchants_;
    std::shared_ptr<Order> order_;
    std::shared_ptr<PaymentAppScreen> screen_;
    std::uint64_t tradeCounter_ = 0;
};

}  // namespace services
