#include "platform/foundation/Keychain.h"

#include <libsecret/secret.h>

#include <atomic>

#include "platform/foundation/Log.h"

namespace foundation {
namespace {

// Our own schema: one generic password per (service, account).
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.qxportal.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Report a failure of the Secret Service. The first one is logged; after that,
// repeated failures (an unavailable storage is asked again and again) stay
// quiet. The error text comes from libsecret or D-Bus and never holds the
// password.
void reportFailure(const char* operation, const std::string& service, const std::string& account,
                   GError* error) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        systemLog(std::string("Secure storage unavailable (") + operation + " for service \"" + service +
                  "\", account \"" + account + "\"): " + (error && error->message ? error->message : "unknown error"));
    }
    if (error) g_error_free(error);
}

}  // namespace

std::optional<std::string> Keychain::password(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        reportFailure("read", service, account, error);
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);  // wipes the buffer
    return out;
}

bool Keychain::setPassword(const std::string& service, const std::string& account, const std::string& password) {
    GError* error = nullptr;
    const std::string label = "qxportal: " + service + " (" + account + ")";
    gboolean ok = secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             password.c_str(), nullptr, &error, "service", service.c_str(),
                                             "account", account.c_str(), nullptr);
    if (error || !ok) {
        reportFailure("write", service, account, error);
        return false;
    }
    return true;
}

bool Keychain::deletePassword(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_sync(passwordSchema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) {
        reportFailure("delete", service, account, error);
        return false;
    }
    return true;
}

bool Keychain::isAvailable() {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "service",
                                                "org.qxportal.availability-probe", "account", "", nullptr);
    if (secret) secret_password_free(secret);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace foundation
