/*
 * Holds callbacks back while the count is above zero and releases them together when it reaches
 * zero.
 */
#include "platform/net/CompletionGroup.h"

namespace net {

void CompletionGroup::leave() {
    if (pending_ > 0) --pending_;
    if (pending_ != 0) return;
    // A waiter that calls enter() and then notify() appends to waiters_, which would invalidate a
    // loop running over it directly.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& work : waiters) {
        if (work) work();
    }
}

void CompletionGroup::notify(std::function<void()> work) {
    if (pending_ == 0) {
        if (work) work();
        return;
    }
    waiters_.push_back(std::move(work));
}

}  // namespace net
