// The account side of the SDK server protocol: login, quick registration, the
// logout notice, the role report and the version check. Each call builds a new
// request dictionary with one-letter fields, posts it through NetWorkManager,
// judges the answer and calls exactly one of its two callbacks, once, on the
// main loop (the logout notice calls nothing). Any object may issue them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/NetWoring/Model/LoginResult.h"
#include "sdk/NetWoring/Model/RegisterResult.h"
#include "sdk/NetWoring/Model/VersionInfo.h"

using KVMessageBlock = std::function<void(const std::optional<std::string>& message)>;
using KVMessageCodeBlock =
    std::function<void(const std::optional<std::string>& message, const std::optional<std::string>& code)>;

// "sdk/login.php". Success: the answer's "a" is the text "1". Failure: (the
// answer's "g", its "a"); ("无法连接服务器", "501") when the server cannot be
// reached, followed by the notice "无法连接服务器".
void LonginWithUsername(const std::optional<std::string>& name, const std::optional<std::string>& password,
                        std::function<void(std::shared_ptr<LoginResult>)> success, KVMessageCodeBlock failed);

// "sdk/registernew.php". Failure: the answer's "d"; the transport error's
// description when the server cannot be reached.
void registerNewWithUsername(const std::optional<std::string>& name, const std::optional<std::string>& password,
                             std::function<void(std::shared_ptr<RegisterResult>)> success, KVMessageBlock failed);

// "sdk/logout.php" with the saved user name and password; its outcome is
// never reported.
void LonginOutSendToService();

// "sdk/setRole.php" with the role record stored under "roleInfo". Success:
// "code" reads as 1. Failure: "信息错误"; "无法链接服务器" when the server cannot
// be reached.
void SetRoleInfoWithInfosuccess(std::function<void()> success, KVMessageBlock failed);

// "sdk/update.php". Success: "a" reads as 1 (an update exists) or 2 (the game
// is current); the known game version and the update address are kept in the
// user defaults. Failure: "信息错误"; "无法链接服务器" when the server cannot be
// reached.
void getCurrentGameVersionsuccess(std::function<void(std::shared_ptr<VersionInfo>)> success, KVMessageBlock failed);
