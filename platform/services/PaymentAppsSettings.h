// What the stand-in payment apps and the store know that the application does
// not: the public keys of the merchants Alipay serves and their notice keys,
// the WeChat app ids with their API keys and the WeChat provider's address,
// and the store's product catalogue. Read from "PaymentApps.plist" in the
// main bundle (the providers' side of the development set-up; the devserver's
// config.json holds the same keys).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/StoreTypes.h"

namespace services {

struct AlipayMerchant {
    // The base64 body of the merchant's X.509 SubjectPublicKeyInfo.
    std::string publicKey;
    // The key of the MD5 signature of the notices sent to the merchant.
    std::string notifyKey;
};

struct PaymentAppsSettings {
    std::map<std::string, AlipayMerchant> alipayMerchants;  // by partner id
    // Base URL of the WeChat provider's server ("http://pay.localhost:8510/").
    std::string wechatAPIBaseURL;
    std::map<std::string, std::string> wechatAppKeys;  // API key by app id
    std::vector<Product> storeProducts;

    // The main bundle's "PaymentApps.plist"; nothing when it is missing or
    // unreadable.
    static std::optional<PaymentAppsSettings> fromMainBundle();
};

}  // namespace services
