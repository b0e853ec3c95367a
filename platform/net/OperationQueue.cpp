/*
 * Keeps each operation in a shared state until its finished handler takes it out. The handler
 * holds the state and the operation weakly, so it extends the life of neither. The destructor
 * detaches the handlers of operations still listed.
 */
#include "platform/net/OperationQueue.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace net {

struct OperationQueue::State {
    std::vector<std::shared_ptr<HTTPRequestOperation>> operations;
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
    // The operations go on alone: they no longer report their end to the queue.
    for (auto& operation : state_->operations) operation->setFinishedHandler(nullptr);
}

void OperationQueue::addOperation(const std::shared_ptr<HTTPRequestOperation>& operation) {
    // Null, finished and already queued operations are ignored, so none is listed or started
    // twice.
    if (!operation || operation->isFinished()) return;
    auto& ops = state_->operations;
    if (std::find(ops.begin(), ops.end(), operation) != ops.end()) return;
    ops.push_back(operation);
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<HTTPRequestOperation> weakOp = operation;
    operation->setFinishedHandler([weakState, weakOp] {
        auto state = weakState.lock();
        auto op = weakOp.lock();
        if (!state || !op) return;
        auto& list = state->operations;
        list.erase(std::remove(list.begin(), list.end(), op), list.end());
    });
    // The posted closure owns the operation, so it still starts if the queue is destroyed first.
    foundation::RunLoop::main().post([operation] { operation->start(); });
}

std::vector<std::shared_ptr<HTTPRequestOperation>> OperationQueue::operations() const {
    return state_->operations;
}

void OperationQueue::cancelAllOperations() {
    // operations() returns a copy, so handlers that erase from the live list during cancel()
    // cannot upset this loop.
    for (auto& operation : operations()) operation->cancel();
}

}  // namespace net
