#include "sdk/QXSDK.h"

#include <cctype>
#include <climits>
#include <utility>

#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/QXSDKSetUp.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/SDKLogout.h"

namespace {

using Text = std::optional<std::string>;

// The callbacks of one login call: one caller of the login panel, known by
// this record.
struct LoginCaller {
    QXSDKLoginSuccessBlock success;
    QXSDKLoginFailedBlock failed;
};

// The callbacks of the latest login call, kept for the new panel that a
// helper page's reLoadLogin asks for. In a panel that reLoadLogin joined them
// to, they stand for the latest caller: when a login call comes while that
// panel is up, the new callbacks take their place, so the caller is in the
// panel once.
struct KeptLogin {
    std::shared_ptr<LoginCaller> caller;
    std::weak_ptr<KVAlterLoginVC> standingInPanel;
};

KeptLogin& keptLogin() {
    static KeptLogin kept;
    return kept;
}

// Opens the login panel for the caller, or joins it to the open one; a caller
// already in the open panel is not joined again.
void openLoginPanelFor(const std::shared_ptr<LoginCaller>& caller) {
    auto loginResultSuccessForwarder = [caller](const Text& loginTime, const Text& userName, const Text& sign) {
        if (caller->success) caller->success(loginTime, userName, sign);
    };
    auto loginResultFailureForwarder = [caller](const Text& message, const Text& code) {
        if (caller->failed) caller->failed(QXSDK::integerValueOfCode(code), message);
    };
    KVAlterLoginVC::loadAlterLoginVCResultSuccess(loginResultSuccessForwarder, loginResultFailureForwarder, caller);
}

}  // namespace

void QXSDK::loadLoginViewResultSuccess(QXSDKLoginSuccessBlock success, QXSDKLoginFailedBlock failed) {
    QXSDKSetUp();
    auto& kept = keptLogin();
    // In the panel opened for the kept callbacks they stood for the latest
    // caller; this call is the latest caller now and takes their place.
    if (auto panel = kept.standingInPanel.lock()) panel->removeCaller(kept.caller);
    kept = {std::make_shared<LoginCaller>(LoginCaller{std::move(success), std::move(failed)}), {}};
    openLoginPanelFor(kept.caller);
}

void QXSDK::LoginOut() {
    QXSDKSetUp();
    logOutOfSDK();
}

void QXSDK::reLoadLogin() {
    LoginOut();
    auto& kept = keptLogin();
    if (!kept.caller) kept.caller = std::make_shared<LoginCaller>();  // no login call yet
    // The latest caller may be in the open panel already (in person, or kept
    // by an earlier reLoadLogin): then the panel only comes to the front.
    auto open = KVAlterLoginVC::openPanel();
    const bool there = open && open->hasCaller(kept.caller);
    openLoginPanelFor(kept.caller);
    if (!there) kept.standingInPanel = KVAlterLoginVC::openPanel();
}

void QXSDK::SetUserInfoDataWithRoleId(const Text& roleId, const Text& roleName, const Text& roleLevel,
                                      const Text& zoneId, const Text& zoneName, const Text& attach,
                                      QXSDKRoleInfoBlock block) {
    QXSDKSetUp();
    if (!roleId || !roleName || !roleLevel || !zoneId || !zoneName) {
        if (block) block(2);
        return;
    }
    foundation::PlistValue::Dictionary record;
    record["roleId"] = *roleId;
    record["roleName"] = *roleName;
    record["Level"] = *roleLevel;
    record["zoneId"] = *zoneId;
    record["zoneName"] = *zoneName;
    record["attach"] = attach.value_or("");
    foundation::UserDefaults::standard().setDictionary("roleInfo", std::move(record));

    auto roleInfoSuccessForwarder = [block] {
        if (block) block(1);
    };
    auto roleInfoFailureForwarder = [block](const Text&) {
        if (block) block(0);
    };
    SetRoleInfoWithInfosuccess(roleInfoSuccessForwarder, roleInfoFailureForwarder);
}

std::shared_ptr<KVHelper> QXSDK::loadHelperToView(const ui::ViewRef& view) {
    QXSDKSetUp();
    return KVHelper::loadToView(view);
}

long QXSDK::integerValueOfCode(const Text& code) {
    if (!code) return 0;
    const std::string& text = *code;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    bool overflow = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        if (value > (LONG_MAX - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    if (overflow) return negative ? LONG_MIN : LONG_MAX;
    return negative ? -value : value;
}
