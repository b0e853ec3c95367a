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

class QXSDK {
public:
    // Opens the SDK login panel and returns at once; the outcome arrives
    // through the callbacks (either may be empty). While a panel is open, a
    // second call opens no second panel: the callers join the open one and
    // each hears its outcomes.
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
    // then a new login panel for the callers of the latest login opening.
    static void reLoadLogin();
};
