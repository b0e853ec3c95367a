// Other apps open this application with return URLs: the Alipay app with the
// payment's result as escaped JSON in its query, the WeChat app with the pay
// response's fields. Any text is decoded (form fields, percent escapes) or
// refused; a result that reaches the callback is read and printed as the
// payment driver's debug line does, and the response reaches the receiver.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/TextEncoding.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/OtherApps.h"
#include "platform/services/WXApi.h"

namespace {

// The fields the payment driver reads, and the whole result printed.
void readResult(const nlohmann::json& result) {
    if (!result.is_object()) __builtin_trap();
    for (const char* key : {"resultStatus", "memo"}) {
        if (auto it = result.find(key); it != result.end() && it->is_string()) (void)it->get_ref<const std::string&>();
    }
    (void)result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Receiver : services::WXApiDelegate {
    void onResp(const services::BaseResp& resp) override {
        (void)resp.errStr.value_or("").size();
        (void)resp.returnKey.size();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Form fields: what is decoded encodes to fields that decode the same.
    const auto fields = services::formDecode(text);
    std::vector<std::pair<std::string, std::string>> pairs(fields.begin(), fields.end());
    if (services::formDecode(services::formEncode(pairs)) != fields) __builtin_trap();
    if (auto decoded = foundation::TextEncoding::percentDecode(text)) {
        if (foundation::TextEncoding::percentDecode(foundation::TextEncoding::percentEscapeUnreserved(*decoded)) !=
            decoded)
            __builtin_trap();
    }
    (void)foundation::TextEncoding::percentDecodeBytes(text);

    // The Alipay library's result handler: the text as the whole return URL,
    // and as the escaped result of a return URL.
    auto& alipay = services::AlipaySDK::defaultService();
    (void)alipay.processOrderWithPaymentResult(text, readResult);
    (void)alipay.processOrderWithPaymentResult(
        "QXAliPayScheme41://safepay/?payID=1&result=" + foundation::TextEncoding::percentEscapeUnreserved(text),
        readResult);

    // The WeChat library's response handler.
    static const bool registered = services::WXApi::registerApp("wxfuzzappid", "fuzz");
    (void)registered;
    const auto receiver = std::make_shared<Receiver>();
    (void)services::WXApi::handleOpenURL(text, receiver);
    (void)services::WXApi::handleOpenURL("wxfuzzappid://pay/?" + text, receiver);
    return 0;
}
