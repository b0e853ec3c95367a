/*
 * Gives the process one shared store whose values come from three places: the bundle's files, the
 * user defaults and the keychain. Bundle and device values are looked up on first use and then
 * held in the object, while the login state, user name and game version are read from the defaults
 * at each call. The password lives in the keychain, and its first read also moves an older copy
 * out of the defaults. Dropping the instance loses the held values but not the stored ones.
 */
#include "sdk/NetWoring/Model/ShareVale.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/NetWoring/Model/ShareValeKeys.h"

namespace {

constexpr const char* kLoginStyleKey = "LoginStyle";
constexpr const char* kUserNameKey = "username";
constexpr const char* kOldPasswordKey = "pwd";

// The keychain item of the saved password: one per application.
constexpr const char* kPasswordAccount = "QXSDKPassword";

// The service name is part of the keychain item's identity: with another bundle identifier or
// another fallback, a password saved earlier is no longer found.
std::string passwordService() {
    auto identifier = foundation::Bundle::main()->bundleIdentifier();
    return identifier && !identifier->empty() ? *identifier : std::string("QXSDK");
}

// Guards the instance slot only; the fields of the store itself are not covered by this lock.
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ShareVale>& instanceSlot() {
    static std::shared_ptr<ShareVale> instance;
    return instance;
}

}  // namespace

std::shared_ptr<ShareVale> ShareVale::sharedInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    // Created under the lock, so two threads asking at the same time get the same object.
    if (!slot) slot = std::make_shared<ShareVale>();
    return slot;
}

// Callers that still hold the pointer keep the old object alive. The next sharedInstance() makes a
// new one with empty held values and with the password move due again.
void ShareVale::distroyInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot().reset();
}

unsigned long ShareVale::loginStyle() const {
    return static_cast<unsigned long>(foundation::UserDefaults::standard().integer(kLoginStyleKey));
}

void ShareVale::setLoginStyle(unsigned long style) {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setInteger(kLoginStyleKey, static_cast<std::int64_t>(style));
    defaults.synchronize();
}

std::optional<foundation::PlistValue::Dictionary> ShareVale::getKAVPlist() const {
    auto plist = foundation::Bundle::main()->propertyListResource("QX", "plist");
    // The null test must come first, since asDictionary() is called on the plist's value.
    if (!plist || !plist->asDictionary()) return std::nullopt;
    return *plist->asDictionary();
}

std::optional<std::string> ShareVale::plistText(const std::string& key) const {
    auto plist = getKAVPlist();
    if (!plist) return std::nullopt;
    auto it = plist->find(key);
    if (it == plist->end()) return std::nullopt;
    if (const std::string* s = it->second.asString()) return *s;
    // An entry written as a number is accepted too: the integer 1024 gives "1024". Entries that
    // are neither text nor integer count as missing.
    if (auto i = it->second.asInteger()) return std::to_string(*i);
    return std::nullopt;
}

std::optional<std::string> ShareVale::appID() {
    // Only a found value is held. While the entry is missing, each call reads the plist again; a
    // value set beforehand keeps the plist from being read.
    if (!appID_) appID_ = plistText("QX_APPID");
    return appID_;
}

std::optional<std::string> ShareVale::gameID() {
    if (!gameID_) gameID_ = plistText("QX_GAMEID");
    return gameID_;
}

std::optional<std::string> ShareVale::chenelid() {
    if (chenelid_) return chenelid_;
    std::optional<std::string> candidate = plistText("QX_AGENT");
    std::string error;
    auto channel = foundation::Bundle::main()->textResource("KAVChannel", "", &error);
    // The channel file wins over the plist: with "77" in the file and "5" under "QX_AGENT" the
    // result is "77", with an empty file it is "5".
    if (channel && !channel->empty()) candidate = channel;
    chenelid_ = candidate;
    // Logged only when the file could not be read; an empty file falls back silently.
    if (!channel) QX_DEBUG(error);
    return chenelid_;
}

std::optional<std::string> ShareVale::phoneType() {
    if (!phoneType_) phoneType_ = "3";
    return phoneType_;
}

std::optional<std::string> ShareVale::version() {
    if (!version_) version_ = foundation::Device::current().systemVersion();
    return version_;
}

std::optional<std::string> ShareVale::GameVersion() const {
    return foundation::UserDefaults::standard().string(kGameVersionKey);
}

std::optional<std::string> ShareVale::RefreshGameUrl() const {
    return foundation::UserDefaults::standard().string(kNewGameUrlKey);
}

std::optional<std::string> ShareVale::userName() const {
    return foundation::UserDefaults::standard().string(kUserNameKey);
}

void ShareVale::setUserName(const std::optional<std::string>& name) {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setString(kUserNameKey, name);
    defaults.synchronize();
}

std::optional<std::string> ShareVale::passWord() {
    const std::string service = passwordService();
    auto stored = foundation::Keychain::password(service, kPasswordAccount);
    if (passwordMoveTried_) return stored;
    // Set before the move is tried, so this object tries it once even if it fails; later calls
    // just return what the keychain holds.
    passwordMoveTried_ = true;

    // An installation of an earlier version kept the password in the user
    // defaults, in the clear. Move it; it leaves the defaults only once the
    // keychain holds a password, so an unavailable keychain loses nothing.
    // When the keychain already holds one, that one wins and the old copy goes.
    auto& defaults = foundation::UserDefaults::standard();
    // Fetched as an untyped object, so that a leftover value that is not text is also seen and
    // removed below.
    auto old = defaults.object(kOldPasswordKey);
    if (stored) {
        if (old) defaults.remove(kOldPasswordKey);
        return stored;
    }
    // The keychain had nothing at this point, so this returns an absent password.
    if (!old || !old->asString()) return stored;
    const std::string password = *old->asString();
    // On a refused write this call gives no password, but the old copy stays in the defaults for a
    // later instance to move.
    if (!foundation::Keychain::setPassword(service, kPasswordAccount, password)) return std::nullopt;
    defaults.remove(kOldPasswordKey);
    return password;
}

void ShareVale::setPassWord(const std::optional<std::string>& password) {
    const std::string service = passwordService();
    // A clear-text copy left by an earlier version goes as soon as the
    // keychain holds the new password, and with the password's removal (it
    // would otherwise come back by the move on the next start).
    const bool done = password ? foundation::Keychain::setPassword(service, kPasswordAccount, *password)
                               : foundation::Keychain::deletePassword(service, kPasswordAccount);
    // A failed save keeps the old copy, whereas a removal drops it even when the keychain reports
    // that its deletion failed.
    if (done || !password) foundation::UserDefaults::standard().remove(kOldPasswordKey);
}
