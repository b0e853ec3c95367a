#include "platform/net/SynchronousRequest.h"

#include <algorithm>

#include "platform/net/CurlTransfer.h"

namespace net {

SynchronousResult sendSynchronousRequest(const URLRequest& request) {
    CurlTransfer transfer(request);
    // The time-out bounds the whole request here; never beyond the longest
    // any request may take.
    double seconds = URLRequest::MaximumDuration;
    if (request.timeoutInterval() > 0) seconds = std::min(seconds, request.timeoutInterval());
    transfer.setTimeoutMilliseconds(CurlTransfer::timeoutMilliseconds(seconds));
    CURLcode result = curl_easy_perform(transfer.handle());
    SynchronousResult out;
    if (result != CURLE_OK) {
        out.error = transfer.errorFor(result);
        return out;
    }
    out.response = transfer.takeResponse();
    out.data = transfer.takeData();
    return out;
}

}  // namespace net

