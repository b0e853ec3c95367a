/*
 * Computes hexadecimal digests and runs one blocking HTTP exchange, keeping no state between
 * calls.
 */
#include "sdk/PaySDK/WXUtil.h"

#include "platform/foundation/Digest.h"
#include "platform/net/SynchronousRequest.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

namespace {

constexpr double exchangeTimeout = 5.0;

}  // namespace

std::string WXUtil::md5(const std::string& text) {
    return foundation::Digest::hex(foundation::Digest::md5(std::string_view(text)), true);
}

std::string WXUtil::sha1(const std::string& text) {
    return foundation::Digest::hex(foundation::Digest::sha1(std::string_view(text)), false);
}

std::optional<std::string> WXUtil::httpSend(const std::string& url, const std::string& method,
                                            const std::string& data) {
    auto address = net::URL::parse(url);
    // An unparsable address gives the same empty result as a failed exchange, so callers cannot
    // tell the two apart.
    if (!address) return std::nullopt;
    net::URLRequest request(*address, net::URLRequest::CachePolicy::IgnoreLocalCache, exchangeTimeout);
    request.setMethod(method);
    request.setHeaderField("Content-Type", "text/xml");
    request.setHeaderField("charset", "UTF-8");
    request.setBody(data);
    net::SynchronousResult result = net::sendSynchronousRequest(request);
    // The status code is not looked at: an error page comes back as a body like any other, and the
    // caller has to judge its content.
    if (result.error || !result.response) return std::nullopt;
    return std::move(result.data);
}
