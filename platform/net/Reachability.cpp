/*
 * Polls the network links from the main run loop. start() schedules one look without delay and
 * another every second; look() compares the probe's result with the stored status and calls the
 * handler only when they differ. stop() cancels both timers and forgets the status, so a restart
 * reports the link afresh.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <string>

namespace net {

namespace {

// The process-wide instance (the monitor is never destroyed).
class SharedReachability : public Reachability {
public:
    SharedReachability() = default;
};

}  // namespace

Reachability& Reachability::shared() {
    static SharedReachability* instance = new SharedReachability();
    return *instance;
}

Reachability::~Reachability() { stop(); }

Reachability::Status Reachability::probeInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NotReachable;
    bool local = false;
    bool cellular = false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs() lists interfaces without an address too, with a null ifa_addr.
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        unsigned flags = entry->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
        // rfind() from position 0 tests only the prefix: "wwan0" is cellular, "eth0" local.
        if (std::string(entry->ifa_name).rfind("wwan", 0) == 0) cellular = true;
        else local = true;
    }
    freeifaddrs(list);
    // A local link wins when both kinds are up.
    if (local) return ReachableViaWiFi;
    if (cellular) return ReachableViaWWAN;
    return NotReachable;
}

void Reachability::start() {
    if (timer_) return;
    auto& loop = foundation::RunLoop::main();
    first_ = loop.postDelayed(0, [this] { look(); }, this);
    timer_ = loop.scheduleRepeating(1.0, [this] { look(); }, this);
}

void Reachability::stop() {
    if (first_) first_->cancel();
    if (timer_) timer_->cancel();
    first_.reset();
    timer_.reset();
    status_ = Unknown;
}

void Reachability::look() {
    Status now = probe_ ? probe_() : probeInterfaces();
    if (now == status_) return;
    // Stored before the handler runs, so the handler reads the new value from status(), and a
    // stop() inside it is not overwritten.
    status_ = now;
    if (handler_) {
        auto handler = handler_;  // the handler may replace itself
        handler(now);
    }
}

}  // namespace net
