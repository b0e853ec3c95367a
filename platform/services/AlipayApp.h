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
#include <string>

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

    // Why an order string is refused, or nothing when it checks out. `fields`
    // gets the order's pairs.
    std::optional<std::string> checkOrder(const std::string& orderString,
                                          std::map<std::string, std::string>& fields) const;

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
