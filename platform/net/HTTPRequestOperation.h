// One HTTP request of the HTTP client: loads a URL request with a
// URLConnection, checks and decodes the answer with its JSON response decoder,
// and reports through exactly one of its two completion callbacks, handed to
// its completion queue (the main run loop unless set).
//
// An operation runs once, when its operation queue starts it (or start() is
// called). cancel() stops it: a loading request stops at once, and the
// operation then reports the failure URLErrorCancelled like any other error;
// an operation that has finished ignores cancel(). Callbacks are dropped (with
// what they captured) once one of them has run. A running operation keeps
// itself alive until it finishes. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/CompletionGroup.h"
#include "platform/net/Error.h"
#include "platform/net/JSONResponseDecoder.h"
#include "platform/net/TrustPolicy.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

namespace net {

// Where completions run: a function that runs the work it is given later (on
// some thread or loop). Empty: the main run loop.
using CompletionQueue = std::function<void(std::function<void()>)>;

class HTTPRequestOperation : public std::enable_shared_from_this<HTTPRequestOperation> {
public:
    using Success = std::function<void(const std::shared_ptr<HTTPRequestOperation>& operation,
                                       const nlohmann::json& answer)>;
    using Failure = std::function<void(const std::shared_ptr<HTTPRequestOperation>& operation,
                                       const Error& error)>;

    static std::shared_ptr<HTTPRequestOperation> create(URLRequest request);
    ~HTTPRequestOperation();
    HTTPRequestOperation(const HTTPRequestOperation&) = delete;
    HTTPRequestOperation& operator=(const HTTPRequestOperation&) = delete;

    const URLRequest& request() const { return request_; }
    // The answer's head, once it has come.
    const std::optional<URLResponse>& response() const { return response_; }
    // The answer's body as UTF-8 text, once the request has ended with an
    // answer; nothing before, after a failure without an answer, or when the
    // body is not UTF-8.
    std::optional<std::string> responseString() const;
    // The failure, once the operation has failed.
    const std::optional<Error>& error() const { return error_; }

    // Default: a JSONResponseDecoder with its default settings.
    const std::shared_ptr<const JSONResponseDecoder>& responseDecoder() const { return decoder_; }
    void setResponseDecoder(std::shared_ptr<const JSONResponseDecoder> decoder);
    void setCompletionQueue(CompletionQueue queue) { completionQueue_ = std::move(queue); }
    void setCompletionGroup(std::shared_ptr<CompletionGroup> group) { completionGroup_ = std::move(group); }
    const TrustPolicy& trustPolicy() const { return trustPolicy_; }
    void setTrustPolicy(const TrustPolicy& policy) { trustPolicy_ = policy; }
    // Whether stored credentials may answer an authentication challenge. The
    // platform's loader raises no challenges to answer, so the flag is only
    // kept and read back.
    bool shouldUseCredentialStorage() const { return shouldUseCredentialStorage_; }
    void setShouldUseCredentialStorage(bool use) { shouldUseCredentialStorage_ = use; }
    // Caller's values travelling with the operation (a JSON object).
    const nlohmann::json& userInfo() const { return userInfo_; }
    void setUserInfo(nlohmann::json info) { userInfo_ = std::move(info); }

    // The callbacks; an empty one is skipped.
    void setCompletionBlock(Success success, Failure failure);

    // Start loading (once; later calls and calls after cancel() do nothing).
    void start();
    void cancel();
    bool isExecuting() const { return state_ == State::Executing; }
    bool isFinished() const { return state_ == State::Finished; }
    bool isCancelled() const { return cancelled_; }

    // Called once when the operation has finished (the operation queue's hook).
    void setFinishedHandler(std::function<void()> handler) { finishedHandler_ = std::move(handler); }

private:
    class Listener;
    enum class State { Ready, Executing, Finished };

    explicit HTTPRequestOperation(URLRequest request);
    void answerEnded();
    void failed(const Error& error);
    void finish(nlohmann::json answer, std::optional<Error> error);

    URLRequest request_;
    std::optional<URLResponse> response_;
    std::string data_;
    bool hasAnswer_ = false;
    std::optional<Error> error_;
    std::shared_ptr<const JSONResponseDecoder> decoder_;
    CompletionQueue completionQueue_;
    std::shared_ptr<CompletionGroup> completionGroup_;
    TrustPolicy trustPolicy_ = TrustPolicy::defaultPolicy();
    bool shouldUseCredentialStorage_ = true;
    nlohmann::json userInfo_ = nlohmann::json::object();
    Success success_;
    Failure failure_;
    std::function<void()> finishedHandler_;
    State state_ = State::Ready;
    bool cancelled_ = false;
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<URLConnection> connection_;
    std::shared_ptr<HTTPRequestOperation> keepAlive_;  // set while executing
};

}  // namespace net
