// A URL request: address, method, header fields, body, time-out and cache
// policy. A plain value; the connection that loads it keeps its own copy.
#pragma once

#include <optional>
#include <string>

#include "platform/net/HeaderFields.h"
#include "platform/net/URL.h"

namespace net {

class URLRequest {
public:
    // Default: consult caches as the protocol allows. IgnoreLocalCache: never
    // answer from locally cached data. The loader of this platform keeps no
    // cache, so every request goes to the server under either policy; callers
    // state the policy they need and it travels with the request.
    enum class CachePolicy { UseProtocolCachePolicy, IgnoreLocalCache };

    static constexpr double DefaultTimeoutInterval = 60.0;

    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = DefaultTimeoutInterval);

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }

    // "GET" by default. A "GET" or "HEAD" request sends no body.
    const std::string& method() const { return method_; }
    void setMethod(std::string method) { method_ = std::move(method); }

    // The header fields the caller set; the loader adds its usual ones
    // (Host, Content-Length, Accept-Encoding) when sending.
    const HeaderFields& headerFields() const { return headers_; }
    std::optional<std::string> headerField(std::string_view name) const { return headers_.value(name); }
    void setHeaderField(std::string name, std::string value) { headers_.set(std::move(name), std::move(value)); }

    // The body bytes (sent for methods other than "GET" and "HEAD").
    const std::string& body() const { return body_; }
    void setBody(std::string body) { body_ = std::move(body); }

    // Seconds the request may go without receiving any bytes of the answer
    // before it fails as timed out (URLConnection: on the run loop's clock;
    // synchronous requests: the whole request, in real seconds). Zero or less:
    // no time-out.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

private:
    URL url_;
    std::string method_ = "GET";
    HeaderFields headers_;
    std::string body_;
    double timeoutInterval_;
    CachePolicy cachePolicy_;
};

}  // namespace net
