// The deployment's settings, read from the property list "QXSettings.plist"
// of the main bundle at each access (so a test bundle's values count at once).
// A missing entry reads as the empty text.
#pragma once

#include <string>

class QXSettings {
public:
    // Base URL of the SDK server ("http://qxsdk.<domain>:<port>/"); the
    // transport replaces the word "qxsdk" with the bundle identifier's words.
    static std::string SDKServerBaseURL();
    // Key shared with the SDK web server for the signed query.
    static std::string webSignKey();
    static std::string accountWebBaseURL();
    static std::string alipayShowURL();
    static std::string qqWalletTokenURL();
    static std::string weChatPayAPIHost();
    static std::string advertBaseURL();
    static std::string platformAppID();
    static std::string portalBaseURL();

    // Any entry by name.
    static std::string value(const std::string& key);
};
