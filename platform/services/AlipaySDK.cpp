#include "platform/services/AlipaySDK.h"

#include <charconv>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URL.h"
#include "platform/services/OtherApps.h"
#include "platform/foundation/BoundedJSON.h"

namespace services {

AlipaySDK& AlipaySDK::defaultService() {
    static AlipaySDK* service = new AlipaySDK();  // lives until the process ends
    return *service;
}

void AlipaySDK::payOrder(const std::string& orderStr, const std::string& fromScheme,
                         CompletionBlock completionBlock) {
    const std::uint64_t payID = ++nextPayID_;
    const std::string url = std::string(AppScheme) + "://alipayclient/?" +
                            formEncode({{"payID", std::to_string(payID)},
                                        {"fromAppUrlScheme", fromScheme},
                                        {"orderString", orderStr}});
    pending_[payID] = std::move(completionBlock);
    if (openOtherApp(url)) return;
    // No Alipay app: the order cannot be paid here; say so at once.
    auto block = std::move(pending_[payID]);
    pending_.erase(payID);
    foundation::RunLoop::main().post([block = std::move(block)] {
        if (block) block({{"resultStatus", AppMissingStatus}, {"memo", AppMissingMemo}, {"result", ""}});
    });
}

bool AlipaySDK::processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock standbyCallback) {
    auto url = net::URL::parse(resultUrl);
    if (!url || url->host() != ReturnHost || !url->query()) return false;
    auto fields = formDecode(*url->query());
    auto result = fields.find("result");
    if (result == fields.end()) return false;
    nlohmann::json dic = foundation::parseBoundedJSON(result->second);
    // A result that cannot be read (not JSON, or nested past the reader's
    // bound) says nothing of the payment: the order it answers has failed.
    if (!dic.is_object()) dic = nlohmann::json::object();

    CompletionBlock block;
    std::uint64_t payID = 0;
    const std::string& idText = fields["payID"];
    auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), payID);
    if (ec == std::errc() && end == idText.data() + idText.size()) {
        auto it = pending_.find(payID);
        if (it != pending_.end()) {
            block = std::move(it->second);
            pending_.erase(it);
        }
    }
    if (!block) block = std::move(standbyCallback);
    if (block) block(dic);
    return true;
}

void AlipaySDK::resetForTesting() {
    pending_.clear();
}

}  // namespace services
