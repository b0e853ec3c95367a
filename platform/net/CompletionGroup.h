// A group of pending completion callbacks: a request operation enters the group
// when it hands its callback to the completion queue and leaves it once the
// callback has run, so a caller can tell when every completion of its requests
// has been delivered. Main thread only (completions run there).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace net {

class CompletionGroup {
public:
    void enter() { ++pending_; }
    // Leave the group; when nothing is pending any more, the waiters added with
    // notify() run, in the order added, and are dropped.
    void leave();
    std::size_t pending() const { return pending_; }
    // Run `work` once nothing is pending: at once when that is already so.
    void notify(std::function<void()> work);

private:
    std::size_t pending_ = 0;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace net
