// The Alipay client library: a process-wide service that hands a signed order
// string to the Alipay app and hears the payment's result when the app comes
// back through the application's return URL.
//
// pay: the order goes to the Alipay app as
//   "alipay://alipayclient/?payID=N&fromAppUrlScheme=SCHEME&orderString=ORDER"
// (values percent-escaped). The app answers by opening this application with
//   "SCHEME://safepay/?payID=N&result=RESULT"
// where RESULT is the escaped JSON text of the result dictionary
// ("resultStatus", "memo", "result"). The application hands that URL to
// processOrderWithPaymentResult, which calls the callback given with that
// order, once. With no Alipay app on the phone the callback gets the failure
// result "4000" on the next turn of the main loop, never nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace services {

class AlipaySDK {
public:
    using CompletionBlock = std::function<void(const nlohmann::json& resultDic)>;

    static constexpr const char* AppScheme = "alipay";
    static constexpr const char* ReturnHost = "safepay";
    static constexpr const char* SourceApplication = "com.alipay.iphoneclient";
    // The result when the Alipay app is not installed.
    static constexpr const char* AppMissingStatus = "4000";
    static constexpr const char* AppMissingMemo = "未安装支付宝客户端";

    static AlipaySDK& defaultService();

    // Hand `orderStr` to the Alipay app; `fromScheme` is this application's
    // return scheme. `completionBlock` is called once with the result
    // dictionary when the app comes back with this order's result (or at
    // once with the failure result when there is no app).
    void payOrder(const std::string& orderStr, const std::string& fromScheme, CompletionBlock completionBlock);

    // A return URL with host "safepay": its result goes to the callback of the
    // order it answers (once), or, when no order of this process waits for it
    // (the process was restarted meanwhile), to `standbyCallback`. True when
    // the URL carried a result.
    bool processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock standbyCallback);

    // Orders handed to the app whose result has not come back.
    std::size_t pendingPayments() const { return pending_.size(); }

    void resetForTesting();

private:
    AlipaySDK() = default;
    std::uint64_t nextPayID_ = 0;
    std::map<std::uint64_t, CompletionBlock> pending_;
};

}  // namespace services
