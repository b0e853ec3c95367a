// An error: a domain, a code, an optional description text and the URL that
// failed. Loading failures use the URL-error domain with the phone platform's
// codes and English texts, so that code written against those codes (user-facing
// message tables keyed by code) works unchanged.
#pragma once

#include <optional>
#include <string>

namespace net {

// The domain of URL-loading errors.
inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";

// Codes of the URL-error domain.
enum URLErrorCode : int {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorUnsupportedURL = -1002,
    URLErrorTimedOut = -1001,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
};

class Error {
public:
    Error(std::string domain, int code, std::optional<std::string> description = std::nullopt,
          std::optional<std::string> failingURL = std::nullopt);

    // An error of the URL-error domain with the platform's text for `code`:
    // -1001 "The request timed out.", -1003 "A server with the specified
    // hostname could not be found.", -1004 "Could not connect to the server.",
    // -1005 "The network connection was lost.", -1000 "bad URL", -1002
    // "unsupported URL", -999 "cancelled", -1011 "bad server response", -1007
    // "too many HTTP redirects", -1103 "resource exceeds maximum size", -1200 "An SSL error has occurred and a secure
    // connection to the server cannot be made.", -1202 "The certificate for this
    // server is invalid. You might be connecting to a server that is pretending
    // to be “<host of the failing URL>” which could put your confidential
    // information at risk."; `detail` (when given) for any other code, else
    // "unknown error".
    static Error urlError(int code, std::optional<std::string> failingURL = std::nullopt,
                          std::optional<std::string> detail = std::nullopt);

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    // The description given to the error, if any.
    const std::optional<std::string>& description() const { return description_; }
    // The description, or when there is none the generic "The operation
    // couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    const std::optional<std::string>& failingURL() const { return failingURL_; }

private:
    std::string domain_;
    int code_;
    std::optional<std::string> description_;
    std::optional<std::string> failingURL_;
};

}  // namespace net
