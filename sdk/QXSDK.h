// The SDK's public interface: the one class a hosting game or application
// calls. Class operations only; each hands its work to an SDK component and
// wraps the caller's callbacks so that the caller sees a fixed set of callback
// types. Every operation runs the SDK's set-up routine first (QXSDKSetUp.h).
// Main thread only; the callbacks run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

class KVHelper;

// After a successful login, at most once per login panel: the login time, the
// user name and the sign of the login answer.
using QXSDKLoginSuccessBlock = std::function<void(const std::optional<std::string>& loginTime,
                                                  const std::optional<std::string>& userName,
                                                  const std::optional<std::string>& sign)>;
// After each refused or failed login attempt (the panel stays open), and once
// when the player leaves the panel's network-retry offer: the code as a number
// and the message.
using QXSDKLoginFailedBlock = std::function<void(long code, const std::optional<std::string>& message)>;
// Once per role report: 1 stored and accepted by the server, 0 stored but the
// report failed, 2 a required value was missing (nothing stored or sent).
using QXSDKRoleInfoBlock = std::function<void(long status)>;

// For each success report of the payment centre: the message and the money.
using QXSDKPaySuccessBlock =
    std::function<void(const std::optional<std::string>& message, const std::optional<std::string>& money)>;
// For each failure report of the payment centre: the message, the code as a
// number and the money.
using QXSDKPayFailedBlock = std::function<void(const std::optional<std::string>& message, long code,
                                               const std::optional<std::string>& money)>;

class QXSDK {
public:
    // Opens the SDK login panel and returns at once; the outcome arrives
    // through the callbacks (either may be empty). While a panel is open, a
    // second call opens no second panel: the callers join the open one and
    // each hears its outcomes once. The callbacks of the latest call are kept
    // for reLoadLogin.
    static void loadLoginViewResultSuccess(QXSDKLoginSuccessBlock success, QXSDKLoginFailedBlock failed);

    // Logs the player out: hides the first floating helper of the key window,
    // sends the logout notice (not awaited) and records the logged-out state.
    // The saved user name and password stay for the next login form.
    static void LoginOut();

    // Stores the role under "roleInfo" in the user defaults and reports it to
    // the SDK server. A missing roleId, roleName, roleLevel, zoneId or zoneName
    // gives status 2 at once; a missing attach is stored as "".
    static void SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId,
                                          const std::optional<std::string>& roleName,
                                          const std::optional<std::string>& roleLevel,
                                          const std::optional<std::string>& zoneId,
                                          const std::optional<std::string>& zoneName,
                                          const std::optional<std::string>& attach, QXSDKRoleInfoBlock block);

    // Floats the SDK's helper over `view` (docked on the right edge); its ring
    // opens the user-centre, gift, service and forum pages. Null without a view.
    static std::shared_ptr<KVHelper> loadHelperToView(const ui::ViewRef& view);

    // The integer value of a code text: leading white space skipped, then an
    // optional sign and the decimal digits that follow; 0 for a missing text
    // or one that does not begin with a number (clamped to the range of long).
    static long integerValueOfCode(const std::optional<std::string>& code);

    // What the floating helper's pages ask for with reLoadLogin: the logout,
    // then a login panel for the latest login call's callbacks. They count as
    // that caller: when the caller is in the open panel already, the panel
    // only comes to the front; and a login call that comes while the panel
    // opened for them is up takes their place. Either way the latest caller
    // hears each outcome once.
    static void reLoadLogin();

    // ---- payments (QXSDK+Payment.cpp) -----------------------------------------
    // Opens the payment centre for one item: money is the price in yuan as
    // text, attach the game's own text carried with the order. The centre's
    // reports reach the callbacks (either may be empty), with the code as a
    // number.
    static void loadToPayVCWithroleid(const std::optional<std::string>& roleid,
                                      const std::optional<std::string>& money,
                                      const std::optional<std::string>& serverid,
                                      const std::optional<std::string>& productName,
                                      const std::optional<std::string>& productDesc,
                                      const std::optional<std::string>& attach, QXSDKPaySuccessBlock success,
                                      QXSDKPayFailedBlock faild);

    // The return URLs of the payment apps, which the application's open-URL
    // callbacks pass on. A URL is taken only when its scheme, as written, is
    // one the application declares and one of the two return routes uses (the
    // WeChat app id of this process's WeChat payments; "QXAliPayScheme" and
    // the game id with the host "safepay"), and the application that opened
    // it is that payment app; the payment library then checks that it answers
    // a payment of this process. Anything else changes nothing and is
    // answered false.
    // Without the opening application's identity (the older callback) no URL
    // is taken.
    static bool application(ui::Application& application, const std::string& url);
    static bool application(ui::Application& application, const std::string& url,
                            const std::optional<std::string>& sourceApplication);
};
