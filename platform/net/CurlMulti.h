// The process's libcurl multi handle, driven by the main run loop: libcurl's
// sockets are run-loop fd sources and libcurl's own timer is a monotonic
// run-loop timer, so transfers make progress whenever the main loop runs, with
// no thread of their own. Internal to the net library; main thread only.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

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
    static constexpr long MaxHostConnections = 64;
    static constexpr long MaxTotalConnections = 64;

    // Steady-clock nanoseconds, the clock of libcurl's deadline.
    using Nanos = long long;

    static CurlMulti& shared();

    // Start a transfer. One that libcurl refuses ends with a failure reported
    // on a later turn of the main loop (never inside add()).
    void add(CURL* easy, Activity activity);
    // Stop a transfer that has not ended; no further activity is reported.
    void remove(CURL* easy);
    // Note, from inside libcurl, that a transfer received bytes.
    void markActive(CURL* easy);

private:
    CurlMulti();
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    // Arms the run-loop timer for libcurl's deadline at `due`.
    void arm(Nanos due);
    void act(curl_socket_t socket, int events);
    void report();

    CURLM* multi_;
    struct Transfer {
        Activity activity;
        bool marked = false;  // received bytes since the last report
    };
    std::map<CURL*, Transfer> transfers_;
    std::map<CURL*, Activity> refused_;  // refused by libcurl, failure not yet reported
    std::vector<CURL*> marked_;  // transfers marked active, in the order marked
    // The room of an earlier report's list, for the next report to fill.
    std::vector<std::pair<Activity, std::optional<CURLcode>>> spareReports_;
    std::optional<Nanos> deadline_;  // libcurl's deadline, none when it has none
    foundation::TimerRef timer_;     // armed for timerDue_
    Nanos timerDue_ = 0;
    bool reportPosted_ = false;
};

}  // namespace net
