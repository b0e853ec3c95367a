/*
 * Builds the error values and chooses their texts. urlError picks an English text by code and
 * passes it to the constructor as the description, so localizedDescription returns that text
 * unchanged. The generic sentence is composed only for an error constructed without a description.
 */
#include "platform/net/Error.h"

#include "platform/net/URL.h"

namespace net {

Error::Error(std::string domain, int code, std::optional<std::string> description,
             std::optional<std::string> failingURL)
    : domain_(std::move(domain)),
      code_(code),
      description_(std::move(description)),
      failingURL_(std::move(failingURL)) {}

// The caller's detail is read only in the default case: a timeout keeps its fixed text even when
// detail is given, while URLErrorUnknown shows the detail, or "unknown error" without one.
Error Error::urlError(int code, std::optional<std::string> failingURL, std::optional<std::string> detail) {
    std::string text;
    switch (code) {
        case URLErrorCancelled: text = "cancelled"; break;
        case URLErrorBadURL: text = "bad URL"; break;
        case URLErrorUnsupportedURL: text = "unsupported URL"; break;
        case URLErrorTimedOut: text = "The request timed out."; break;
        case URLErrorCannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case URLErrorCannotConnectToHost: text = "Could not connect to the server."; break;
        case URLErrorNetworkConnectionLost: text = "The network connection was lost."; break;
        case URLErrorBadServerResponse: text = "bad server response"; break;
        case URLErrorHTTPTooManyRedirects: text = "too many HTTP redirects"; break;
        case URLErrorDataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
        case URLErrorSecureConnectionFailed:
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case URLErrorServerCertificateUntrusted: {
            // Named by its host, as the user knows the server.
            std::optional<URL> url = failingURL ? URL::parse(*failingURL) : std::nullopt;
            // Falls back in steps: the host, then the whole failing URL text when it does not
            // parse or has no host, then nothing between the quotes when no URL was given.
            std::string server = url && url->host() ? *url->host() : failingURL.value_or("");
            text = "The certificate for this server is invalid. You might be connecting to a server that is "
                   "pretending to be \u201c" + server + "\u201d which could put your confidential information at risk.";
            break;
        }
        default: text = detail.value_or("unknown error"); break;
    }
    // failingURL is moved only here, after the switch, because the certificate case still reads
    // it.
    return Error(URLErrorDomain, code, std::move(text), std::move(failingURL));
}

std::string Error::localizedDescription() const {
    if (description_) return *description_;
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

}  // namespace net
