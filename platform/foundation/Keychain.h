// Secure credential storage: generic passwords by service and account, kept by
// the Secret Service (libsecret, default collection). When no Secret Service
// answers (no D-Bus session bus, or no service on it) the storage is
// unavailable: reads give nothing, writes and deletions fail, and nothing is
// written anywhere else. No log line ever holds a password.
#pragma once

#include <optional>
#include <string>

namespace foundation {

class Keychain {
public:
    // The stored password, or nothing (none stored, or storage unavailable).
    static std::optional<std::string> password(const std::string& service, const std::string& account);
    // Store (or replace) the password. False when the storage is unavailable or
    // refused.
    static bool setPassword(const std::string& service, const std::string& account,
                            const std::string& password);
    // Remove the password. True when none is stored afterwards (also when there
    // was none); false when the storage is unavailable or refused.
    static bool deletePassword(const std::string& service, const std::string& account);
    // Whether a Secret Service answers now.
    static bool isAvailable();
};

}  // namespace foundation
