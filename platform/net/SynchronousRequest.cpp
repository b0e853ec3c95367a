#include "platform/net/SynchronousRequest.h"

#include "platform/net/CurlTransfer.h"

namespace net {

SynchronousResult sendSynchronousRequest(const URLRequest& request) {
    CurlTransfer transfer(request);
    if (long milliseconds = CurlTransfer::timeoutMilliseconds(request.timeoutInterval()))
        curl_easy_setopt(transfer.handle(), CURLOPT_TIMEOUT_MS, milliseconds);
    CURLcode result = curl_easy_perform(transfer.handle());
    SynchronousResult out;
    if (result != CURLE_OK) {
        out.error = transfer.errorFor(result);
        return out;
    }
    out.response = transfer.response();
    out.data = transfer.takeData();
    return out;
}

}  // namespace net

