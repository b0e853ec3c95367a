// The application tests run global-queue work (image downloads, the advert's
// timer ticks) on the pool's threads, as the application does. These let that
// work finish at each step of the manual clock, so that what a test sees does
// not depend on how the threads are scheduled.
#pragma once

#include <algorithm>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace hosttest {

// Let the pool and the main loop run what they have, in turns: a tick on the
// pool hands its work to the main loop, which may hand more back.
inline void settle() {
    for (int round = 0; round < 4; ++round) {
        foundation::dispatch::drainGlobalQueue();
        foundation::RunLoop::main().runUntilIdle();
    }
}

// Move the clock on in steps of 0.1 s, settling after each, so that every
// timer tick runs before the next is due.
inline void advanceSettling(double seconds) {
    for (double left = seconds; left > 1e-9; left -= 0.1) {
        foundation::RunLoop::main().advance(std::min(0.1, left));
        settle();
    }
}

}  // namespace hosttest
