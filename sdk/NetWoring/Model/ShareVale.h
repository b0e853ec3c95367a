// The SDK's session and settings store: the game's identity from the bundle
// configuration ("QX.plist", "KAVChannel"), fixed device facts, the player's
// saved login (user name and login state in the user defaults, password in the
// keychain), the game version of the last version check, and values that live
// only while the process runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

// The values stored under "LoginStyle".
enum LoginStyle : unsigned long {
    LoginStyleNeverLoggedIn = 0,
    LoginStyleLoggedIn = 1,
    LoginStyleLoggedOut = 2,
};

class ShareVale {
public:
    static std::shared_ptr<ShareVale> sharedInstance();
    static void distroyInstance();

    // User defaults "LoginStyle"; written through at once.
    unsigned long loginStyle() const;
    void setLoginStyle(unsigned long style);

    // "QX.plist" entries, held once found.
    std::optional<std::string> appID();
    void setAppID(std::optional<std::string> value) { appID_ = std::move(value); }
    std::optional<std::string> gameID();
    void setGameID(std::optional<std::string> value) { gameID_ = std::move(value); }
    // The channel: the whole text of "KAVChannel" when it is not empty, else
    // "QX.plist" "QX_AGENT"; held once found.
    std::optional<std::string> chenelid();
    void setChenelid(std::optional<std::string> value) { chenelid_ = std::move(value); }

    // "3", held on first access.
    std::optional<std::string> phoneType();
    void setPhoneType(std::optional<std::string> value) { phoneType_ = std::move(value); }
    // The operating-system version, held on first access.
    std::optional<std::string> version();
    void setVersion(std::optional<std::string> value) { version_ = std::move(value); }

    // User defaults "QXSDKGameVesion" and "QXSDKNewGameUrl", read at every access.
    std::optional<std::string> GameVersion() const;
    std::optional<std::string> RefreshGameUrl() const;

    // User defaults "username"; an absent value removes the key.
    std::optional<std::string> userName() const;
    void setUserName(const std::optional<std::string>& name);

    // The keychain's saved password. On the first access in a process a
    // password still kept under the user-defaults key "pwd" is moved into the
    // keychain, or dropped when the keychain already holds one. Setting a
    // password removes "pwd" once the keychain holds it; an absent value
    // removes the stored password and "pwd" alike.
    std::optional<std::string> passWord();
    void setPassWord(const std::optional<std::string>& password);

    // Memory only.
    std::optional<std::string> userID() const { return userID_; }
    void setUserID(std::optional<std::string> value) { userID_ = std::move(value); }
    std::optional<std::string> ServiceID() const { return ServiceID_; }
    void setServiceID(std::optional<std::string> value) { ServiceID_ = std::move(value); }
    std::optional<std::string> productName() const { return productName_; }
    void setProductName(std::optional<std::string> value) { productName_ = std::move(value); }
    std::optional<std::string> productDesc() const { return productDesc_; }
    void setProductDesc(std::optional<std::string> value) { productDesc_ = std::move(value); }
    std::optional<std::string> wxappID() const { return wxappID_; }
    void setWxappID(std::optional<std::string> value) { wxappID_ = std::move(value); }

    // The dictionary of the bundle's "QX.plist", read anew at each call;
    // nothing when the file is missing or unreadable.
    std::optional<foundation::PlistValue::Dictionary> getKAVPlist() const;

private:
    std::optional<std::string> plistText(const std::string& key) const;

    std::optional<std::string> appID_;
    std::optional<std::string> gameID_;
    std::optional<std::string> chenelid_;
    std::optional<std::string> phoneType_;
    std::optional<std::string> version_;
    std::optional<std::string> userID_;
    std::optional<std::string> ServiceID_;
    std::optional<std::string> productName_;
    std::optional<std::string> productDesc_;
    std::optional<std::string> wxappID_;
    bool passwordMoveTried_ = false;
};
