/*
 * Turns an answer into a JSON value or an error through checks in a fixed order: status, content
 * type, encoding name, parsing, kind of top-level value. The first check that fails decides the
 * error, so a 404 with an HTML body is reported as a bad status and its body is never parsed.
 * Nulls are removed last, from accepted values only.
 */
#include "platform/net/JSONResponseDecoder.h"

#include <cctype>

#include "platform/foundation/BoundedJSON.h"

namespace net {

namespace {

const char* statusText(int status) {
    switch (status) {
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 408: return "request timed out";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        default: break;
    }
    // Codes without a text of their own fall back to their range: 302 gives "redirected", 418
    // "client error", and 100 "unexpected status".
    if (status >= 300 && status < 400) return "redirected";
    if (status >= 400 && status < 500) return "client error";
    if (status >= 500 && status < 600) return "server error";
    return "unexpected status";
}

void removeNulls(nlohmann::json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                // erase() returns the iterator after the removed key; stepping the erased one
                // would be invalid, so only the other branch increments.
                it = value.erase(it);
            } else {
                removeNulls(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        // Null elements stay in a list, so positions do not shift: [null, {"a": null}] becomes
        // [null, {}].
        for (auto& element : value) removeNulls(element);
    }
}

bool isUtf8Name(const std::string& name) {
    std::string lower;
    // std::tolower is undefined for negative values, which a plain char can hold; hence the cast
    // to unsigned char.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

}  // namespace

JSONResponseDecoder::JSONResponseDecoder()
    : acceptableContentTypes_{"application/json", "text/json", "text/javascript"} {}

DecodedAnswer JSONResponseDecoder::decode(const URLResponse& response, const std::string& data) const {
    const std::string url = response.url().absoluteString();
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
        return {nullptr, Error(URLErrorDomain, URLErrorBadServerResponse,
                               "Request failed: " + std::string(statusText(status)) + " (" +
                                   std::to_string(status) + ")",
                               url)};
    }
    const auto& type = response.mimeType();
    // The set lookup is an exact, case-sensitive match.
    if (!type || !acceptableContentTypes_.contains(*type)) {
        return {nullptr, Error(URLErrorDomain, URLErrorCannotDecodeContentData,
                               "Request failed: unacceptable content-type: " + type.value_or("(none)"), url)};
    }
    Error unreadable(URLErrorDomain, URLErrorCannotParseResponse,
                     "The data couldn’t be read because it isn’t in the correct format.", url);
    if (!isUtf8Name(stringEncoding_)) return {nullptr, unreadable};
    nlohmann::json object = foundation::parseBoundedJSON(data);
    if (object.is_discarded()) return {nullptr, unreadable};
    // With fragments allowed, a body of "null" succeeds with a null object, so callers must test
    // the error, not the object, to detect failure.
    if (!readingOptions_.allowFragments && !object.is_object() && !object.is_array()) return {nullptr, unreadable};
    if (removesKeysWithNullValues_) removeNulls(object);
    return {std::move(object), std::nullopt};
}

}  // namespace net
