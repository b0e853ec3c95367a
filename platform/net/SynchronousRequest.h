// Blocking URL loading, for work that runs on a global queue (downloading an
// image in the background). Any thread; never call it on the main thread, whose
// run loop would stall for the whole request.
#pragma once

#include <optional>
#include <string>

#include "platform/net/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

namespace net {

struct SynchronousResult {
    // The answer's head; absent when the request failed.
    std::optional<URLResponse> response;
    // The whole body (empty when the request failed).
    std::string data;
    // The failure, in the URL-error domain as for URLConnection; absent on an
    // answer of any HTTP status.
    std::optional<Error> error;
};

// Load `request` and return when it has ended. The request's timeoutInterval()
// bounds the whole request in real seconds (URLRequest::MaximumDuration at
// most, also when it gives none); its maximumResponseLength() bounds the body
// as for URLConnection.
SynchronousResult sendSynchronousRequest(const URLRequest& request);

}  // namespace net
