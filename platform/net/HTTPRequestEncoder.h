// Builds URL requests from (method, URL text, parameters) for the HTTP client.
//
// Two formats: Form writes the parameters URL-encoded ("a=1&b=x%20y"), in the
// query for GET, HEAD and DELETE and otherwise in the body with the content
// type "application/x-www-form-urlencoded"; Json writes them in the query for
// GET, HEAD and DELETE and otherwise as a JSON body with the content type
// "application/json". Both can also build a multipart form request.
//
// Parameters are a JSON object (or null for none). Form encoding writes the
// keys in sorted order; a text value as is, a number in its JSON form, true
// and false as "1" and "0", null as the bare key; a nested object as
// "key[sub]=...", a list as "key[]=..." per element. Every byte outside
// letters, digits and "-._~" is percent-escaped.
//
// A failure to build (a URL that does not parse, parameters that are not an
// object, a text encoding other than UTF-8, text that is not UTF-8) gives an
// error instead of a request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/Error.h"
#include "platform/net/HeaderFields.h"
#include "platform/net/MultipartForm.h"
#include "platform/net/URLRequest.h"

namespace net {

// The domain of the encoders' errors (parameters that cannot be encoded).
inline constexpr const char* RequestEncodingErrorDomain = "net.RequestEncoding";

// A built request or the reason it could not be built (exactly one is set).
struct EncodedRequest {
    std::optional<URLRequest> request;
    std::optional<Error> error;
};

class HTTPRequestEncoder {
public:
    enum class Format { Form, Json };

    explicit HTTPRequestEncoder(Format format);

    Format format() const { return format_; }

    // The text encoding of the parameters; only "utf-8" (any case) can be
    // encoded. Default "utf-8".
    const std::string& stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(std::string name) { stringEncoding_ = std::move(name); }

    // Whether requests may use a cellular link. This platform reaches the
    // network over its host's links only and has no cellular link to keep a
    // request off, so the setting is kept for the callers that read it back.
    bool allowsCellularAccess() const { return allowsCellularAccess_; }
    void setAllowsCellularAccess(bool allowed) { allowsCellularAccess_ = allowed; }

    // The time-out given to every built request (URLRequest::timeoutInterval).
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    // Header fields set on every built request; an absent value removes the field.
    const HeaderFields& headerFields() const { return headers_; }
    void setValueForHTTPHeaderField(const std::optional<std::string>& value, const std::string& name);

    EncodedRequest requestWithMethod(const std::string& method, const std::string& urlText,
                                     const nlohmann::json& parameters) const;

    // A multipart form request: each parameter becomes a field part (encoded
    // as for a form, nested keys included), then `fill` (when given) appends
    // its parts.
    EncodedRequest multipartFormRequest(const std::string& method, const std::string& urlText,
                                        const nlohmann::json& parameters,
                                        const std::function<void(MultipartForm&)>& fill) const;

    // The URL-encoded form of `parameters` (see above); nothing when they
    // are neither an object nor null, or hold text that is not UTF-8.
    static std::optional<std::string> formEncode(const nlohmann::json& parameters);

private:
    std::optional<Error> checkCommon(const nlohmann::json& parameters) const;
    URLRequest baseRequest(const URL& url, const std::string& method) const;

    Format format_;
    std::string stringEncoding_ = "utf-8";
    bool allowsCellularAccess_ = true;
    double timeoutInterval_ = URLRequest::DefaultTimeoutInterval;
    HeaderFields headers_;
};

}  // namespace net
