/*
 * Runs one request from start to a single completion. start opens a connection whose events reach
 * the operation through the Listener, which stores the head and gathers the body. The end of
 * loading, a failure and cancel all lead to finish, which records the outcome, hands the callback
 * to the completion queue and then calls the finished handler. The state guards this path: once it
 * is Finished, later end or failure events are ignored.
 */
#include "platform/net/HTTPRequestOperation.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/TextEncoding.h"

namespace net {

// Receives the connection's events for the operation, which it holds weakly.
class HTTPRequestOperation::Listener : public URLConnectionDelegate {
public:
    explicit Listener(std::weak_ptr<HTTPRequestOperation> owner) : owner_(std::move(owner)) {}

    void didReceiveResponse(URLConnection&, const URLResponse& response) override {
        if (auto op = owner_.lock()) op->response_ = response;
    }
    void didReceiveData(URLConnection&, const std::string& data) override {
        if (auto op = owner_.lock()) op->data_ += data;
    }
    void didFinishLoading(URLConnection&) override {
        if (auto op = owner_.lock()) op->answerEnded();
    }
    void didFailWithError(URLConnection&, const Error& error) override {
        if (auto op = owner_.lock()) op->failed(error);
    }

private:
    std::weak_ptr<HTTPRequestOperation> owner_;
};

// The operation must be owned by a shared_ptr, because start and finish call shared_from_this; the
// private constructor makes this the way to obtain one.
std::shared_ptr<HTTPRequestOperation> HTTPRequestOperation::create(URLRequest request) {
    return std::shared_ptr<HTTPRequestOperation>(new HTTPRequestOperation(std::move(request)));
}

HTTPRequestOperation::HTTPRequestOperation(URLRequest request)
    : request_(std::move(request)), decoder_(std::make_shared<JSONResponseDecoder>()) {}

HTTPRequestOperation::~HTTPRequestOperation() = default;

std::optional<std::string> HTTPRequestOperation::responseString() const {
    if (!hasAnswer_ || !foundation::TextEncoding::isValidUtf8(data_)) return std::nullopt;
    return data_;
}

void HTTPRequestOperation::setResponseDecoder(std::shared_ptr<const JSONResponseDecoder> decoder) {
    // Null restores the default decoder, so decoder_ is never null and answerEnded can use it
    // unchecked.
    decoder_ = decoder ? std::move(decoder) : std::make_shared<JSONResponseDecoder>();
}

void HTTPRequestOperation::setCompletionBlock(Success success, Failure failure) {
    success_ = std::move(success);
    failure_ = std::move(failure);
}

void HTTPRequestOperation::start() {
    if (state_ != State::Ready || cancelled_) return;
    state_ = State::Executing;
    // A deliberate cycle: the operation owns itself while loading, since the listener holds it
    // only weakly. finish breaks the cycle.
    keepAlive_ = shared_from_this();
    listener_ = std::make_shared<Listener>(weak_from_this());
    connection_ = std::make_unique<URLConnection>(request_, listener_);
}

void HTTPRequestOperation::cancel() {
    if (state_ == State::Finished || cancelled_) return;
    cancelled_ = true;
    if (connection_) connection_->cancel();
    // Also reached when the operation was never started: the failure is still reported, and start
    // does nothing afterwards.
    finish(nullptr, Error::urlError(URLErrorCancelled, request_.url().absoluteString()));
}

void HTTPRequestOperation::answerEnded() {
    if (state_ != State::Executing) return;
    // Set before decoding, so responseString can give the body to a failure callback when the
    // decoder rejects the answer.
    hasAnswer_ = true;
    if (!response_) {
        finish(nullptr, Error::urlError(URLErrorBadServerResponse, request_.url().absoluteString()));
        return;
    }
    DecodedAnswer decoded = decoder_->decode(*response_, data_);
    finish(std::move(decoded.object), std::move(decoded.error));
}

void HTTPRequestOperation::failed(const Error& error) {
    if (state_ != State::Executing) return;
    finish(nullptr, error);
}

void HTTPRequestOperation::finish(nlohmann::json answer, std::optional<Error> error) {
    // Must come before keepAlive_ is reset, which may drop the last other reference and destroy
    // the operation in the middle of this method.
    auto self = shared_from_this();
    state_ = State::Finished;
    error_ = error;
    keepAlive_.reset();

    auto group = completionGroup_;
    // Entered before the work is queued and left after the callback has returned, so the group
    // counts this completion as pending the whole time.
    if (group) group->enter();
    auto deliver = [self, group, answer = std::move(answer), error = std::move(error)] {
        // Both callbacks are taken out, including the one that will not run, so their captures are
        // released and cannot keep the operation alive in a cycle. They are read at delivery, not
        // when finish is called.
        auto success = std::move(self->success_);
        auto failure = std::move(self->failure_);
        self->success_ = nullptr;
        self->failure_ = nullptr;
        // The error decides: if the decoder returned both an object and an error, only the failure
        // callback runs.
        if (error) {
            if (failure) failure(self, *error);
        } else if (success) {
            success(self, answer);
        }
        if (group) group->leave();
    };
    if (completionQueue_) completionQueue_(std::move(deliver));
    else foundation::dispatch::mainAsync(std::move(deliver));

    // Called directly, without waiting for the queued completion to run. The member is cleared
    // first, so the handler runs once.
    if (auto handler = std::move(finishedHandler_)) {
        finishedHandler_ = nullptr;
        handler();
    }
}

}  // namespace net
