// One transfer on a libcurl easy handle, shared by the asynchronous connection
// and the synchronous request: configures the handle from a URLRequest, collects
// the answer's head and body as they arrive, and turns libcurl's result into the
// response or the URL-domain error. Internal to the net library.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

namespace net {

class CurlTransfer {
public:
    // Initialises libcurl once per process (thread-safe).
    static void initialiseLibrary();

    // The longest time-out given to libcurl, in milliseconds (about 24 days).
    static constexpr long MaxTimeoutMilliseconds = 2147483647;
    // A time-out of `seconds` as libcurl's milliseconds: rounded up, at least 1
    // (libcurl reads 0 as "no time-out") and at most MaxTimeoutMilliseconds;
    // 0 (none) for zero, negative or not-a-number seconds.
    static long timeoutMilliseconds(double seconds);

    // The transfer takes an easy handle that an earlier one let go, when
    // there is one, and gives it back when it ends. It reads `request` (its
    // body among others) while it lives: the request must outlive it.
    explicit CurlTransfer(const URLRequest& request);
    CurlTransfer(URLRequest&&) = delete;  // a request that dies first
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const;
    // Bounds the whole transfer to `milliseconds` (0: no bound), for a
    // transfer that nothing else times out (see timeoutMilliseconds()).
    void setTimeoutMilliseconds(long milliseconds);

    // Called from inside libcurl whenever bytes of the answer arrive.
    void setOnProgress(std::function<void()> onProgress) { onProgress_ = std::move(onProgress); }

    // True once the head of the final answer (not an interim 1xx, not a
    // redirect that libcurl follows) has arrived.
    bool headReady() const { return headReady_; }
    // The final answer's head (valid once headReady(), or after success),
    // taken once: its header fields move into it.
    URLResponse takeResponse();
    // The body bytes received and not yet taken. The body is counted after
    // its content coding is undone; once it would pass the request's
    // maximumResponseLength() the transfer stops and fails with
    // URLErrorDataLengthExceedsMaximum.
    bool hasData() const { return !data_.empty(); }
    std::string takeData();

    // The error for a failed transfer's result.
    Error errorFor(CURLcode result) const;

    // libcurl's callbacks; `self` is the transfer's pooled handle.
    static int onResolverStart(void* resolver, void* reserved, void* self);
    static size_t onHeader(char* bytes, size_t size, size_t count, void* self);
    static size_t onBody(char* bytes, size_t size, size_t count, void* self);

    // The header lines libcurl sends for one set of request header fields.
    class HeaderList;
    // An easy handle kept between transfers, and what is set on it.
    struct PooledHandle;

private:
    void headerLine(std::string_view line);

    const URLRequest& request_;
    PooledHandle* handle_ = nullptr;
    std::function<void()> onProgress_;
    int status_ = 0;
    HeaderFields fields_;
    bool headReady_ = false;
    std::string data_;
    std::size_t received_ = 0;  // body bytes of the answer, taken or not
    bool tooLarge_ = false;
};

}  // namespace net
