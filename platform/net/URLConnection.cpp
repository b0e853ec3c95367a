#include "platform/net/URLConnection.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CurlMulti.h"
#include "platform/net/CurlTransfer.h"

namespace net {

using foundation::RunLoop;

struct URLConnection::State : std::enable_shared_from_this<State> {
    State(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate, URLConnection* owner)
        : request(std::move(request)), delegate(std::move(delegate)), owner(owner) {}

    URLRequest request;
    std::weak_ptr<URLConnectionDelegate> delegate;
    URLConnection* owner;
    std::optional<CurlTransfer> transfer;  // while libcurl works on the request
    bool inMulti = false;
    // Progress noted since the last delivery: libcurl calls back for every
    // header line and block of the body, and all of one pass count as one
    // sign of progress.
    bool progressNoted = false;
    bool headDelivered = false;
    bool done = false;  // finished, failed or cancelled: no more events
    double started = 0;
    double lastProgress = 0;
    foundation::TimerRef timeoutTimer;

    void start();
    void stop();
    void deliver(std::optional<CURLcode> result);
    // When the request times out, as things stand: its time-out after the
    // last sign of progress, and at the latest URLRequest::MaximumDuration
    // after its start.
    double dueAt() const;
    void armTimeout(double seconds);
    void timeoutFired();
    void fail(const Error& error);
    // Runs one event with the delegate; false when no further event may follow
    // (the delegate has gone, or the event ended or cancelled the connection).
    template <typename Event>
    bool emit(Event event);
};

template <typename Event>
bool URLConnection::State::emit(Event event) {
    auto listener = delegate.lock();
    if (!listener) {
        stop();
        return false;
    }
    event(*listener, *owner);
    return !done;
}

void URLConnection::State::start() {
    transfer.emplace(request);
    CURL* easy = transfer->handle();
    std::weak_ptr<State> weak = shared_from_this();
    transfer->setOnProgress([this, easy] {
        if (progressNoted) return;
        progressNoted = true;
        lastProgress = RunLoop::main().now();
        CurlMulti::shared().markActive(easy);
    });
    started = lastProgress = RunLoop::main().now();
    armTimeout(dueAt() - started);
    inMulti = true;
    CurlMulti::shared().add(easy, [weak](std::optional<CURLcode> result) {
        if (auto self = weak.lock()) self->deliver(result);
    });
}

void URLConnection::State::stop() {
    if (done) return;
    done = true;
    if (timeoutTimer) timeoutTimer->cancel();
    timeoutTimer.reset();
    if (transfer && inMulti) CurlMulti::shared().remove(transfer->handle());
    inMulti = false;
    transfer.reset();
}

void URLConnection::State::armTimeout(double seconds) {
    std::weak_ptr<State> weak = shared_from_this();
    timeoutTimer = RunLoop::main().postDelayed(seconds, [weak] {
        if (auto self = weak.lock()) self->timeoutFired();
    });
}

double URLConnection::State::dueAt() const {
    double due = started + URLRequest::MaximumDuration;
    if (request.timeoutInterval() > 0) due = std::min(due, lastProgress + request.timeoutInterval());
    return due;
}

void URLConnection::State::timeoutFired() {
    if (done) return;
    // Progress since the timer was set moves the time-out on.
    double left = dueAt() - RunLoop::main().now();
    if (left > 1e-6) {
        armTimeout(left);
        return;
    }
    fail(Error::urlError(URLErrorTimedOut, request.url().absoluteString()));
}

void URLConnection::State::fail(const Error& error) {
    auto self = shared_from_this();
    stop();
    if (auto listener = delegate.lock()) listener->didFailWithError(*owner, error);
}

void URLConnection::State::deliver(std::optional<CURLcode> result) {
    if (done || !transfer) return;
    progressNoted = false;
    auto self = shared_from_this();  // the delegate may drop the connection
    if (result) inMulti = false;     // libcurl has let go of the handle
    bool succeeded = result && *result == CURLE_OK;
    if (!headDelivered && (transfer->headReady() || transfer->hasData() || succeeded)) {
        headDelivered = true;
        URLResponse response = transfer->takeResponse();
        if (!emit([&](URLConnectionDelegate& d, URLConnection& c) { d.didReceiveResponse(c, response); })) return;
    }
    if (transfer->hasData()) {
        std::string data = transfer->takeData();
        if (!emit([&](URLConnectionDelegate& d, URLConnection& c) { d.didReceiveData(c, data); })) return;
    }
    if (!result) return;
    if (succeeded) {
        stop();
        if (auto listener = delegate.lock()) listener->didFinishLoading(*owner);
    } else {
        fail(transfer->errorFor(*result));
    }
}

URLConnection::URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate)
    : state_(std::make_shared<State>(std::move(request), std::move(delegate), this)) {
    state_->start();
}

URLConnection::~URLConnection() {
    state_->stop();
}

const URLRequest& URLConnection::request() const {
    return state_->request;
}

void URLConnection::cancel() {
    state_->stop();
}

bool URLConnection::isDone() const {
    return state_->done;
}

}  // namespace net
