// The stand-in WeChat app, reached through the URL scheme "weixin". It takes
// one pay request at a time from the WeChat client library, checks it as the
// provider does (an app id it knows, the request's sign made with that app's
// API key), asks the provider's server for the prepaid order (amount, product,
// notify address) and shows the player the product and the amount with pay and
// cancel. Paying tells the merchant's server through the order's notify
// address (a notice signed with the API key) and then returns to the
// application through the return URL "APPID://pay/?returnKey=PREPAYID&ret=0";
// cancelling returns -2; a request that does not check out is refused (-1 with
// the reason), never paid.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/PaymentAppsSettings.h"

namespace services {

class PaymentAppScreen;

class WeChatApp : public std::enable_shared_from_this<WeChatApp> {
public:
    static constexpr const char* AppName = "微信支付";
    static constexpr const char* PayTitle = "立即支付";
    static constexpr const char* CancelTitle = "取消";
    static constexpr const char* BackTitle = "返回";

    WeChatApp(std::string apiBaseURL, std::map<std::string, std::string> appKeys)
        : apiBaseURL_(std::move(apiBaseURL)), appKeys_(std::move(appKeys)) {}

    bool handleURL(const std::string& url);

    // A pay request of the WeChat client library,
    // "weixin://app/APPID/pay/?QUERY": the app id and the query's pairs.
    // Nothing when the URL is no pay request.
    struct PayRequestURL {
        std::string appid;
        std::map<std::string, std::string> query;
    };
    static std::optional<PayRequestURL> readPayRequest(const std::string& url);
    std::shared_ptr<PaymentAppScreen> screen() const { return screen_; }

    // WeChat's app-pay sign: MD5 of the non-empty pairs but "sign" sorted by
    // name as name=value joined by "&", then "&key=" and the API key; upper
    // case.
    static std::string paySign(const std::map<std::string, std::string>& pairs, const std::string& apiKey);

private:
    struct Request {
        std::string appid;
        std::string prepayId;
        std::string apiKey;
        std::string outTradeNo;
        std::string totalFee;  // in fen
        std::string notifyURL;
    };
    void refuse(const std::string& reason);
    void showOrder(const std::string& body);
    void pay();
    void finish(int code, const std::string& errStr);

    std::string apiBaseURL_;
    std::map<std::string, std::string> appKeys_;
    std::shared_ptr<Request> request_;
    std::shared_ptr<PaymentAppScreen> screen_;
    unsigned long long counter_ = 0;
};

}  // namespace services
