/*
 * Answers each named setting through one lookup by key, where the getter's name and the key in the
 * list are the same text, so a key renamed in the list must be renamed here too.
 */
#include "sdk/NetWoring/QXSettings.h"

#include "platform/foundation/Bundle.h"

std::string QXSettings::value(const std::string& key) {
    auto plist = foundation::Bundle::main()->propertyListResource("QXSettings", "plist");
    // A list that cannot be found reads the same as a missing entry, so callers cannot tell the
    // two apart.
    if (!plist) return {};
    auto text = plist->stringAt(key);
    return text ? *text : std::string();
}

std::string QXSettings::SDKServerBaseURL() { return value("SDKServerBaseURL"); }
std::string QXSettings::webSignKey() { return value("webSignKey"); }
std::string QXSettings::accountWebBaseURL() { return value("accountWebBaseURL"); }
std::string QXSettings::alipayShowURL() { return value("alipayShowURL"); }
std::string QXSettings::qqWalletTokenURL() { return value("qqWalletTokenURL"); }
std::string QXSettings::weChatPayAPIHost() { return value("weChatPayAPIHost"); }
std::string QXSettings::advertBaseURL() { return value("advertBaseURL"); }
std::string QXSettings::platformAppID() { return value("platformAppID"); }
std::string QXSettings::portalBaseURL() { return value("portalBaseURL"); }
