// A URL request: address, method, header fields, body, time-out and cache
// policy. A plain value; the connection that loads it keeps its own copy.
#pragma once

#include <cstddef>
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

    // The most answer body a request takes by default, counted after the
    // content coding is undone (so a small gzip answer that inflates beyond it
    // is refused as well): 16 MiB. The largest answers fetched are the portal's
    // pages and the advert images, a few MB at most; the SDK server's answers
    // are small JSON. A longer body fails with URLErrorDataLengthExceedsMaximum.
    static constexpr std::size_t DefaultMaximumResponseLength = std::size_t{16} << 20;

    // The longest a whole request may take, from its start to the last byte of
    // the answer, however steadily the bytes come (each piece restarts the
    // idle time-out of timeoutInterval()): 120 seconds. Past it the request
    // fails with URLErrorTimedOut. No request of this platform legitimately
    // takes longer; a server that trickles its answer would otherwise hold the
    // request open for ever.
    static constexpr double MaximumDuration = 120.0;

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
    // no time-out. MaximumDuration bounds every request in any case.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

    // The most answer body bytes (after content decoding) the request accepts;
    // a caller that expects smaller or larger answers sets its own.
    std::size_t maximumResponseLength() const { return maximumResponseLength_; }
    void setMaximumResponseLength(std::size_t bytes) { maximumResponseLength_ = bytes; }

private:
    URL url_;
    std::string method_ = "GET";
    HeaderFields headers_;
    std::string body_;
    double timeoutInterval_;
    CachePolicy cachePolicy_;
    std::size_t maximumResponseLength_ = DefaultMaximumResponseLength;
};

}  // namespace net
