// What the game's version check shares between the request that makes it,
// ShareVale, which reads its outcome, and the login panel, which starts it:
// the user-defaults keys of the recorded version and the new game's address,
// and the failure text that the panel tells apart from a network failure.
#pragma once

// The game's version as last recorded: "-1" before the first check, "-2"
// when an update is forced, else the version the server named.
inline constexpr const char* kGameVersionKey = "QXSDKGameVesion";
// The address of the new game that the last update offer named.
inline constexpr const char* kNewGameUrlKey = "QXSDKNewGameUrl";
// The failure of the version check and the role report when the server's
// answer is no success.
inline constexpr const char* kBadInformation = "信息错误";
