#include "sdk/QXSDK.h"

#include <cctype>
#include <climits>
#include <utility>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/QXSDKSetUp.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"

namespace {

using Text = std::optional<std::string>;

// The callers of the latest login opening, for the new panel that a helper
// page's reLoadLogin asks for.
std::pair<QXSDKLoginSuccessBlock, QXSDKLoginFailedBlock>& latestLoginCallers() {
    static std::pair<QXSDKLoginSuccessBlock, QXSDKLoginFailedBlock> callers;
    return callers;
}

}  // namespace

void QXSDK::loadLoginViewResultSuccess(QXSDKLoginSuccessBlock success, QXSDKLoginFailedBlock failed) {
    QXSDKSetUp();
    latestLoginCallers() = {success, failed};
    auto loginResultSuccessForwarder = [success](const Text& loginTime, const Text& userName, const Text& sign) {
        if (success) success(loginTime, userName, sign);
    };
    auto loginResultFailureForwarder = [failed](const Text& message, const Text& code) {
        if (failed) failed(integerValueOfCode(code), message);
    };
    KVAlterLoginVC::loadAlterLoginVCResultSuccess(loginResultSuccessForwarder, loginResultFailureForwarder);
}

void QXSDK::LoginOut() {
    QXSDKSetUp();
    hideFirstHelper(ui::Application::shared().keyWindow());
    LonginOutSendToService();
    ShareVale::sharedInstance()->setLoginStyle(LoginStyleLoggedOut);
}

void QXSDK::reLoadLogin() {
    LoginOut();
    const auto callers = latestLoginCallers();
    loadLoginViewResultSuccess(callers.first, callers.second);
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
