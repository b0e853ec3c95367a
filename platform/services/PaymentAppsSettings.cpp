/*
 * Reads a property list into a PaymentAppsSettings, section by section. Only a missing file or one
 * that is not a dictionary gives no settings at all; an absent section leaves its fields empty.
 */
#include "platform/services/PaymentAppsSettings.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace services {

std::optional<PaymentAppsSettings> PaymentAppsSettings::fromMainBundle() {
    auto plist = foundation::Bundle::main()->propertyListResource("PaymentApps", "plist");
    if (!plist || !plist->isDictionary()) {
        foundation::systemLog("payment apps: no readable PaymentApps.plist in the application bundle");
        return std::nullopt;
    }
    PaymentAppsSettings settings;
    if (const auto* alipay = plist->find("alipay")) {
        // A "merchants" entry of another kind is skipped like an absent one. A merchant that lacks
        // one of its keys is still listed, with an empty string in its place.
        if (const auto* merchants = alipay->find("merchants"); merchants && merchants->asDictionary())
            for (const auto& [partner, m] : *merchants->asDictionary())
                settings.alipayMerchants[partner] = {m.stringAt("publicKey").value_or(""),
                                                     m.stringAt("notifyKey").value_or("")};
    }
    if (const auto* wechat = plist->find("wechat")) {
        settings.wechatAPIBaseURL = wechat->stringAt("apiBaseURL").value_or("");
        // Here an app whose key is not a string is left out, so a lookup by its id finds nothing
        // rather than an empty key.
        if (const auto* apps = wechat->find("apps"); apps && apps->asDictionary())
            for (const auto& [appid, key] : *apps->asDictionary())
                if (key.asString()) settings.wechatAppKeys[appid] = *key.asString();
    }
    if (const auto* store = plist->find("store")) {
        // An array, unlike the maps above: the products keep the file's order, and a repeated
        // identifier stays in the list twice.
        if (const auto* products = store->find("products"); products && products->asArray())
            for (const auto& p : *products->asArray())
                settings.storeProducts.push_back({p.stringAt("productIdentifier").value_or(""),
                                                  p.stringAt("localizedTitle").value_or(""),
                                                  p.stringAt("localizedDescription").value_or(""),
                                                  p.stringAt("price").value_or("")});
    }
    return settings;
}

}  // namespace services
