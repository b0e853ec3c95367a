/*
 * Creates the two payment apps from the settings, ties each to its URL scheme and fills the
 * product catalogue. The overload without arguments reads the settings from the main bundle and
 * passes them on; with none to read it returns two null pointers and leaves the application and
 * catalogue as they were.
 */
#include "platform/services/PaymentApps.h"

#include "platform/services/AlipayApp.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/ProductCatalogue.h"
#include "platform/services/WXApi.h"
#include "platform/services/WeChatApp.h"
#include "platform/ui/Application.h"

namespace services {

InstalledPaymentApps registerPaymentApps() {
    auto settings = PaymentAppsSettings::fromMainBundle();
    if (!settings) return {};
    return registerPaymentApps(*settings);
}

InstalledPaymentApps registerPaymentApps(const PaymentAppsSettings& settings) {
    InstalledPaymentApps apps;
    apps.alipay = std::make_shared<AlipayApp>(settings.alipayMerchants);
    apps.wechat = std::make_shared<WeChatApp>(settings.wechatAPIBaseURL, settings.wechatAppKeys);
    auto& application = ui::Application::shared();
    // The handler has its own shared pointer, so the app stays alive even when the caller drops
    // the returned struct.
    application.registerURLHandler(AlipaySDK::AppScheme,
                                   [app = apps.alipay](const std::string& url) { return app->handleURL(url); });
    application.registerURLHandler(WXApi::AppScheme,
                                   [app = apps.wechat](const std::string& url) { return app->handleURL(url); });
    auto& catalogue = ProductCatalogue::shared();
    for (const auto& product : settings.storeProducts) catalogue.addProduct(product);
    return apps;
}

}  // namespace services
