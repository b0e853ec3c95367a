// The facade's payment road: the payment operation a game calls, and the
// return-URL operations through which the application hands the payment apps'
// answers to the SDK.
#include <algorithm>
#include <cctype>

#include "platform/foundation/Bundle.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/WXApi.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/PaySDK/PayPlug.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDK.h"
#include "sdk/QXSDKSetUp.h"

namespace {

using Text = std::optional<std::string>;

// The game ID is appended to this prefix: for the ID "12" the return scheme is "QXAliPayScheme12".
constexpr const char* kAlipaySchemePrefix = "QXAliPayScheme";
constexpr const char* kAlipayReturnHost = "safepay";

// The scheme and host of a URL exactly as written (URL parsing lower-cases
// schemes; the return routes compare them as the payment apps wrote them).
struct WrittenURL {
    std::string scheme;
    std::string host;
};

std::optional<WrittenURL> writtenParts(const std::string& url) {
    const auto colon = url.find(':');
    // Without a colon, or with nothing before it, there is no scheme to route by.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    WrittenURL parts{url.substr(0, colon), {}};
    const bool schemeChars = std::all_of(parts.scheme.begin(), parts.scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    // A scheme starts with a letter, so a colon further along, as in "/a:b", is not mistaken for
    // the end of one.
    if (!schemeChars || !std::isalpha(static_cast<unsigned char>(parts.scheme[0]))) return std::nullopt;
    // A URL without "//" after the colon, such as "mailto:x", keeps an empty host and still counts
    // as parsed.
    if (url.compare(colon + 1, 2, "//") == 0) {
        const auto start = colon + 3;
        // When no delimiter follows, the search gives npos and the length stays far beyond the
        // text, so substr takes the rest of the URL.
        std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
        // User info goes before the port is cut: "u:p@safepay:80" becomes "safepay:80" and then
        // "safepay". Cutting at the first colon straight away would leave "u".
        if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
        parts.host = authority.substr(0, authority.find(':'));
    }
    return parts;
}

bool isDeclaredScheme(const std::string& scheme) {
    auto bundle = foundation::Bundle::main();
    if (!bundle) return false;
    const auto schemes = bundle->urlSchemes();
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

// What the Alipay library hands over for a result that no order of this
// process waits for: nothing is done with it.
void alipayStandbyCallback(const nlohmann::json&) {}

bool routeReturnURL(const std::string& url, const Text& sourceApplication) {
    const auto parts = writtenParts(url);
    // A URL without a source application is refused here, so the overload of application() that
    // passes none returns false.
    if (!parts || !sourceApplication || !isDeclaredScheme(parts->scheme)) return false;
    auto store = ShareVale::sharedInstance();
    if (const auto wxappID = store->wxappID(); wxappID && !wxappID->empty() && parts->scheme == *wxappID) {
        // Once the scheme has matched, a different sender ends the routing; the Alipay branch is
        // not tried.
        if (*sourceApplication != services::WXApi::SourceApplication) return false;
        return services::WXApi::handleOpenURL(url, PayPlug::sharedInstance());
    }
    const auto gameID = store->gameID();
    // Both scheme and host have to match, case included. Without a game ID this route is closed.
    if (gameID && parts->scheme == kAlipaySchemePrefix + *gameID && parts->host == kAlipayReturnHost) {
        if (*sourceApplication != services::AlipaySDK::SourceApplication) return false;
        return services::AlipaySDK::defaultService().processOrderWithPaymentResult(url, alipayStandbyCallback);
    }
    return false;
}

}  // namespace

bool QXSDK::application(ui::Application&, const std::string& url) {
    QXSDKSetUp();
    return routeReturnURL(url, std::nullopt);
}

bool QXSDK::application(ui::Application&, const std::string& url, const Text& sourceApplication) {
    QXSDKSetUp();
    return routeReturnURL(url, sourceApplication);
}

void QXSDK::loadToPayVCWithroleid(const Text& roleid, const Text& money, const Text& serverid,
                                  const Text& productName, const Text& productDesc, const Text& attach,
                                  QXSDKPaySuccessBlock success, QXSDKPayFailedBlock faild) {
    QXSDKSetUp();
    // The forwarders can be called even when the game passed no callback, so the payment panel is
    // given two callable objects in any case.
    auto payResultSuccessForwarder = [success](const Text& message, const Text& paidMoney) {
        if (success) success(message, paidMoney);
    };
    auto payResultFailureForwarder = [faild](const Text& message, const Text& code, const Text& paidMoney) {
        // The code arrives as text and the game gets a number: "12ab" gives 12, while an absent
        // code or one without leading digits gives 0.
        if (faild) faild(message, integerValueOfCode(code), paidMoney);
    };
    // The parameter order differs from this method's own: serverid comes before money, and attach
    // before the product texts. They share one type, so the compiler would not notice a swap.
    PayViewController::loadToPayVCWithroleid(roleid, serverid, money, attach, productName, productDesc,
                                             payResultSuccessForwarder, payResultFailureForwarder);
}
