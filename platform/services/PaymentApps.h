// The payment apps of the phone and its store, as the application's start
// installs them: the stand-in Alipay app under the URL scheme "alipay", the
// stand-in WeChat app under "weixin", and the store's product catalogue, all
// from the main bundle's "PaymentApps.plist".
#pragma once

#include <memory>

#include "platform/services/PaymentAppsSettings.h"

namespace services {

class AlipayApp;
class WeChatApp;

struct InstalledPaymentApps {
    std::shared_ptr<AlipayApp> alipay;
    std::shared_ptr<WeChatApp> wechat;
};

// Register both apps as URL handlers of ui::Application and fill the store's
// catalogue. Without a readable "PaymentApps.plist" nothing is installed (the
// libraries then answer as on a phone without the apps) and the answer holds
// no app.
InstalledPaymentApps registerPaymentApps();
InstalledPaymentApps registerPaymentApps(const PaymentAppsSettings& settings);

}  // namespace services
