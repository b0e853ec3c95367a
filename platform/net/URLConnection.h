// Asynchronous URL loading on the main run loop.
//
// A URLConnection starts loading its request when it is made and reports to its
// delegate on the main run loop, in this order: the answer's head
// (didReceiveResponse, once), the body in pieces (didReceiveData, zero or more
// times, in arrival order), then exactly one of didFinishLoading or
// didFailWithError. Any HTTP status is an answer, not a failure. A failure can
// come at any point, also after part of the body.
//
// Ownership: the caller owns the connection (keep it, e.g. in the record of the
// request, until the last event) and the loader holds it only weakly; the
// connection holds its delegate weakly. cancel() or destroying the connection
// stops the request with no further events; both are safe inside a delegate
// event of this or any other connection. A connection whose delegate has gone
// cancels itself.
//
// Time-out: the request's timeoutInterval() runs on the run loop's clock (the
// manual clock in tests), restarted by every sign of progress; when it runs out
// the request fails with URLErrorTimedOut, as it does when the whole request
// has taken URLRequest::MaximumDuration (a server that trickles its answer).
// A body longer than the request's maximumResponseLength() (counted after its
// content coding is undone) fails with URLErrorDataLengthExceedsMaximum, after
// the pieces within the limit. Failures map to the URL-error domain:
// URLErrorCannotFindHost, URLErrorCannotConnectToHost,
// URLErrorNetworkConnectionLost (the peer closed mid-answer),
// URLErrorBadServerResponse, URLErrorHTTPTooManyRedirects,
// URLErrorSecureConnectionFailed, URLErrorServerCertificateUntrusted,
// URLErrorBadURL (see Error.h).
//
// Redirects are followed. Host names under ".localhost" reach the loopback
// address; names under ".invalid" fail at once with URLErrorCannotFindHost,
// without asking a name server (they never resolve). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/net/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

namespace net {

class URLConnection;

// The events of a connection. Implement all four; they run on the main thread.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void didReceiveResponse(URLConnection& connection, const URLResponse& response) = 0;
    virtual void didReceiveData(URLConnection& connection, const std::string& data) = 0;
    virtual void didFinishLoading(URLConnection& connection) = 0;
    virtual void didFailWithError(URLConnection& connection, const Error& error) = 0;
};

class URLConnection {
public:
    // Start loading `request` at once; events go to `delegate`.
    URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate);
    // Cancels a request still running.
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // The request as given.
    const URLRequest& request() const;
    // Stop the request; no further events. Does nothing once it has ended.
    void cancel();
    // True once the request has finished, failed or been cancelled.
    bool isDone() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace net
