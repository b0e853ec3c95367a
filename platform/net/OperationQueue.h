// A queue of HTTP request operations: each added operation starts on a later
// turn of the main run loop (adding never starts it inline), and the queue
// keeps it until it has finished. Operations run side by side, with no limit
// on how many at once. Destroying the queue leaves its running operations to
// finish and report. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/net/HTTPRequestOperation.h"

namespace net {

class OperationQueue {
public:
    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(const std::shared_ptr<HTTPRequestOperation>& operation);
    // The operations added and not yet finished, in the order added.
    std::vector<std::shared_ptr<HTTPRequestOperation>> operations() const;
    void cancelAllOperations();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace net
