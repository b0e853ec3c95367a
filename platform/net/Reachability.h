// The process-wide reachability monitor: tells whether the network can be
// reached and over which kind of link, and calls a status-change handler on the
// main run loop whenever that changes.
//
// Status: -1 unknown (not yet looked at), 0 not reachable, 1 reachable over a
// cellular link (a mobile-broadband interface, "wwan..."), 2 reachable over a
// local link (Wi-Fi or wired; anything else that is up). The monitor looks at
// the host's network interfaces when started and then once a second on the
// run loop's clock (so tests drive it with the manual clock); the handler is
// called once for the first look and then on every change. Main thread only.
#pragma once

#include <functional>

#include "platform/foundation/RunLoop.h"

namespace net {

class Reachability {
public:
    enum Status : int { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };
    using StatusHandler = std::function<void(Status status)>;
    // Looks at the links and says what can be reached.
    using Probe = std::function<Status()>;

    static Reachability& shared();

    // Start monitoring (a second call does nothing until stop()). The first
    // look happens on a later turn of the main run loop.
    void start();
    void stop();
    bool isMonitoring() const { return timer_ != nullptr; }

    Status status() const { return status_; }
    void setStatusChangeHandler(StatusHandler handler) { handler_ = std::move(handler); }

    // What looks at the links; an empty probe restores the look at the host's
    // interfaces. Tests give a probe of their own to switch the network.
    void setProbe(Probe probe) { probe_ = std::move(probe); }
    // The look at the host's interfaces (the default probe).
    static Status probeInterfaces();

protected:
    Reachability() = default;
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

private:
    void look();

    Status status_ = Unknown;
    StatusHandler handler_;
    Probe probe_;
    foundation::TimerRef timer_;
    foundation::TimerRef first_;
};

}  // namespace net
