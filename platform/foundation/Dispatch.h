// Dispatch queues: the main queue (the main run loop), global queues on a small
// thread pool, dispatch timers whose ticks run on a global queue, once-guards.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace foundation::dispatch {

// Run `work` on the main run loop (never inline).
void mainAsync(std::function<void()> work);

// Run `work` on a global queue (the shared thread pool).
void globalAsync(std::function<void()> work);

// Tests: run global-queue work on the main run loop instead of the pool, so
// that it runs in a known order with the manual clock. Off by default.
void setGlobalQueueRunsOnMain(bool onMain);

// Block until every piece of work handed to the global queues so far has run
// (tests and shutdown).
void drainGlobalQueue();

// A repeating timer whose ticks run on a global queue (the handler usually hops
// to the main queue itself). It follows the main run loop's clock, so tests
// drive it with the manual clock. Cancelled when cancel() is called or the
// object is destroyed, from any thread: no run of the handler starts after
// that, and one already running on the pool finishes with the handler intact.
class DispatchTimer {
public:
    DispatchTimer(double interval, std::function<void()> handler);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;
    void resume();
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Run `work` exactly once per flag, whichever thread gets there first.
using OnceFlag = std::once_flag;
inline void once(OnceFlag& flag, const std::function<void()>& work) { std::call_once(flag, work); }

}  // namespace foundation::dispatch
