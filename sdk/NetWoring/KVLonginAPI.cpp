/*
 * Turns each account operation into one POST: a function fills a fresh JSON object with lettered
 * fields from its arguments, the ShareVale singleton, the device or the stored role record, and
 * hands it to the shared NetWorkManager with two callbacks. Except for the logout notice, the
 * answer callback picks success or failure from a status field, and the error callback reports a
 * failed transport. Letters have meaning per endpoint only: "b" is the password at login but the
 * game ID in the role report. The version check also leaves its result in the user defaults.
 */
#include "sdk/NetWoring/KVLonginAPI.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/Model/ShareValeKeys.h"
#include "sdk/NetWoring/NetWorkManager/NSMutableDictionary+HTTP.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/NetWoring/QXSettings.h"

using nlohmann::json;

namespace {

// These two texts differ in one character and are not interchangeable: login reports the first,
// the role report and the version check the second, as the header documents.
constexpr const char* kCannotConnect = "无法连接服务器";
constexpr const char* kCannotLink = "无法链接服务器";

// Field "b" of the login, the registration and the logout notice holds the
// password.
const std::set<std::string> kPasswordFields = {"b"};

std::string urlFor(const char* path) { return QXSettings::SDKServerBaseURL() + path; }

// Gives the callbacks a JSON value to read even when the answer has no body. The null is static
// because a reference to it is returned; a reference to a real answer is good only while that
// answer lives, here until the callback returns.
const json& answerOrNull(const std::optional<json>& answer) {
    static const json none;
    return answer ? *answer : none;
}

// A role-record entry as text; absent when the record lacks it.
std::optional<std::string> roleEntry(const std::optional<foundation::PlistValue::Dictionary>& record,
                                     const char* key) {
    if (!record) return std::nullopt;
    auto it = record->find(key);
    if (it == record->end()) return std::nullopt;
    // textAt() reads a key out of an object, so the single value is wrapped in one first: a stored
    // Level of 12 becomes {"Level": 12} and is read back under "Level". Role entries thus get the
    // same text conversion as the fields of a server answer.
    return KVBASEResponse::textAt(json{{key, it->second.toJson()}}, key);
}

}  // namespace

void LonginWithUsername(const std::optional<std::string>& name, const std::optional<std::string>& password,
                        std::function<void(std::shared_ptr<LoginResult>)> success, KVMessageCodeBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, name, "a");
    setObjectForField(parameters, password, "b");
    setObjectForField(parameters, store->phoneType(), "c");
    setObjectForField(parameters, store->gameID(), "d");
    setObjectForField(parameters, foundation::Device::current().advertisingIdentifier(), "e");
    setObjectForField(parameters, store->chenelid(), "f");
    setObjectForField(parameters, store->appID(), "g");

    // The callbacks run after this function has returned, so they hold copies of success and
    // failed. The last argument has to name the field that carries the password; moving the
    // password to another letter means changing that set too.
    NetWorkManager::sharedInstance()->POST(
        urlFor("sdk/login.php"), parameters,
        [success, failed](const std::optional<json>& answer) {
            const json& dic = answerOrNull(answer);
            if (KVBASEResponse::isTextOne(dic, "a")) {
                if (success) success(LoginResult::responseWithDic(dic));
            } else if (failed) {
                // The message comes first and the status second: an answer with "a" = "0" and "g"
                // = "X" ends in failed("X", "0").
                failed(KVBASEResponse::textAt(dic, "g"), KVBASEResponse::textAt(dic, "a"));
            }
        },
        [failed](const net::Error&) {
            // The caller hears of the failure before the notice appears, and the notice is shown
            // even when no failed callback was given.
            if (failed) failed(std::string(kCannotConnect), std::string("501"));
            KVAlerterView::sharedInstance()->showWithTitle(std::string(kCannotConnect));
        },
        kPasswordFields);
}

void registerNewWithUsername(const std::optional<std::string>& name, const std::optional<std::string>& password,
                             std::function<void(std::shared_ptr<RegisterResult>)> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, name, "a");
    setObjectForField(parameters, password, "b");
    setObjectForField(parameters, store->phoneType(), "c");
    setObjectForField(parameters, store->gameID(), "d");
    foundation::systemLog("未开启");
    setObjectForField(parameters, foundation::Device::current().advertisingIdentifier(), "e");
    setObjectForField(parameters, store->chenelid(), "f");
    setObjectForField(parameters, store->appID(), "g");
    setObjectForField(parameters, store->version(), "h");

    // The status sits under "a" as at login, but the refusal text is under "d" instead of "g", and
    // no code is passed on. An unreachable server shows no notice here; the caller gets the
    // error's description and decides what to show.
    NetWorkManager::sharedInstance()->POST(
        urlFor("sdk/registernew.php"), parameters,
        [success, failed](const std::optional<json>& answer) {
            const json& dic = answerOrNull(answer);
            if (KVBASEResponse::isTextOne(dic, "a")) {
                if (success) success(RegisterResult::responseWithDic(dic));
            } else if (failed) {
                failed(KVBASEResponse::textAt(dic, "d"));
            }
        },
        [failed](const net::Error& error) {
            if (failed) failed(NetWorkManager::describeError(error));
        },
        kPasswordFields);
}

void LonginOutSendToService() {
    // The name and password are read from the store during this call, so a caller that clears them
    // on logout must do so afterwards. "e", the advertising identifier at login, is left out of
    // this request.
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, store->userName(), "a");
    setObjectForField(parameters, store->passWord(), "b");
    setObjectForField(parameters, store->phoneType(), "c");
    setObjectForField(parameters, store->gameID(), "d");
    setObjectForField(parameters, store->chenelid(), "f");
    setObjectForField(parameters, store->appID(), "g");
    setObjectForField(parameters, store->version(), "h");
    NetWorkManager::sharedInstance()->POST(
        urlFor("sdk/logout.php"), parameters, [](const std::optional<json>&) {}, [](const net::Error&) {},
        kPasswordFields);
}

void SetRoleInfoWithInfosuccess(std::function<void()> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    // The record is read at the time of the call, so the game's role data must have been saved
    // under "roleInfo" before. Without a record, all six role entries are absent.
    const auto record = foundation::UserDefaults::standard().dictionary("roleInfo");
    json parameters = json::object();
    setObjectForField(parameters, store->userName(), "a");
    setObjectForField(parameters, store->gameID(), "b");
    setObjectForField(parameters, roleEntry(record, "roleId"), "c");
    setObjectForField(parameters, roleEntry(record, "roleName"), "d");
    setObjectForField(parameters, roleEntry(record, "Level"), "e");
    setObjectForField(parameters, roleEntry(record, "zoneId"), "f");
    setObjectForField(parameters, roleEntry(record, "zoneName"), "g");
    setObjectForField(parameters, roleEntry(record, "attach"), "h");
    setObjectForField(parameters, store->appID(), "i");

    // No password set goes with this request, since "b" is the game ID here.
    NetWorkManager::sharedInstance()->POST(
        urlFor("sdk/setRole.php"), parameters,
        [success, failed](const std::optional<json>& answer) {
            // The status is read as a number here, not compared as text as at login. Any value
            // other than 1 gives the fixed text; a message in the answer is not looked at.
            if (KVBASEResponse::integerAt(answerOrNull(answer), "code") == 1) {
                if (success) success();
            } else if (failed) {
                failed(std::string(kBadInformation));
            }
        },
        [failed](const net::Error&) {
            if (failed) failed(std::string(kCannotLink));
        });
}

void getCurrentGameVersionsuccess(std::function<void(std::shared_ptr<VersionInfo>)> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, store->appID(), "a");
    setObjectForField(parameters, store->gameID(), "b");
    setObjectForField(parameters, store->chenelid(), "c");
    setObjectForField(parameters, store->GameVersion(), "d");
    setObjectForField(parameters, std::string("ios"), "e");

    NetWorkManager::sharedInstance()->POST(
        urlFor("sdk/update.php"), parameters,
        [success, failed](const std::optional<json>& answer) {
            const json& dic = answerOrNull(answer);
            auto& defaults = foundation::UserDefaults::standard();
            auto info = std::make_shared<VersionInfo>();
            // "a" decides whether there is an update, "b" whether it is forced. With a = 1 and b =
            // 0, info says update needed but not forced, "d" and "c" become its version and
            // address, the address is saved, and the saved game version stays as it was. With b =
            // 1 the saved version is replaced by "-2" as well.
            const long status = KVBASEResponse::integerAt(dic, "a");
            if (status == 1) {
                info->setIsNeedUpdate(true);
                if (KVBASEResponse::integerAt(dic, "b") == 1) {
                    defaults.setString(kGameVersionKey, std::string("-2"));
                    info->setIsForce(true);
                } else {
                    info->setIsForce(false);
                }
                info->setGameVersion(KVBASEResponse::textAt(dic, "d"));
                info->setUpUrl(KVBASEResponse::textAt(dic, "c"));
                defaults.setString(kNewGameUrlKey, KVBASEResponse::textAt(dic, "c"));
                if (success) success(info);
            } else if (status == 2) {
                info->setIsNeedUpdate(false);
                // The callback runs before the version is saved, so reading kGameVersionKey inside
                // it gives the earlier value; in the update branch the defaults are written first.
                if (success) success(info);
                defaults.setString(kGameVersionKey, KVBASEResponse::textAt(dic, "d"));
            } else if (failed) {
                failed(std::string(kBadInformation));
            }
        },
        [failed](const net::Error&) {
            if (failed) failed(std::string(kCannotLink));
        });
}
