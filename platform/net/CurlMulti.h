// The process's libcurl multi handle, driven by the main run loop: libcurl's
// sockets are run-loop fd sources and libcurl's own timer is a monotonic
// run-loop timer, so transfers make progress whenever the main loop runs, with
// no thread of their own. Internal to the net library; main thread only.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/foundation/RunLoop.h"

namespace net {

class CurlMulti {
public:
    // Called on the main loop, outside libcurl, after a transfer received bytes
    // (with nothing) or ended (with libcurl's result; the handle has then
    // already left the multi handle).
    using Activity = std::function<void(std::optional<CURLcode> result)>;

    // Connections open at once, to one host and in all. Transfers beyond
    // them wait (their time-out runs meanwhile) and reuse the connections
    // that earlier transfers leave open.
    static constexpr long MaxHostConnections = 16;
    static constexpr long MaxTotalConnections = 64;

    static CurlMulti& shared();

    // Start a transfer. One that libcurl refuses ends with a failure reported
    // on a later turn of the main loop (never inside add()).
    void add(CURL* easy, Activity activity);
    // Stop a transfer that has not ended; no further activity is reported.
    void remove(CURL* easy);
    // Note, from inside libcurl, that a transfer received bytes.
    void markActive(CURL* easy) { marked_.insert(easy); }

private:
    CurlMulti();
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void act(curl_socket_t socket, int events);
    void report();

    CURLM* multi_;
    std::map<CURL*, Activity> transfers_;
    std::map<CURL*, Activity> refused_;  // refused by libcurl, failure not yet reported
    std::set<CURL*> marked_;
    std::map<curl_socket_t, int> sources_;  // libcurl socket -> run-loop fd source
    foundation::TimerRef timer_;
};

}  // namespace net
