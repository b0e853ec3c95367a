/*
 * Sends one POST and turns the connection's delegate callbacks into a single completion call.
 * postExchange parses the URL, builds the request and starts an Exchange, which gathers status and
 * body as they arrive and posts the answer to the main run loop at the end. No caller holds the
 * Exchange: it owns itself from start to finish.
 */
#include "platform/services/HTTPExchange.h"

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"

namespace services {

namespace {

class Exchange : public net::URLConnectionDelegate, public std::enable_shared_from_this<Exchange> {
public:
    explicit Exchange(std::function<void(const HTTPAnswer&)> completion) : completion_(std::move(completion)) {}

    void start(net::URLRequest request) {
        self_ = shared_from_this();  // alive until the exchange ends
        // The connection gets only a weak pointer to its delegate, so without self_ the Exchange
        // would be gone once postExchange returns.
        connection_ = std::make_unique<net::URLConnection>(std::move(request), weak_from_this());
    }

    void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
        answer_.status = response.statusCode();
    }
    void didReceiveData(net::URLConnection&, const std::string& data) override { answer_.body += data; }
    void didFinishLoading(net::URLConnection&) override { finish(); }
    void didFailWithError(net::URLConnection&, const net::Error& error) override {
        // An error can follow a response and part of a body; both are dropped, so that a failed
        // exchange has no status.
        answer_.status.reset();
        answer_.body.clear();
        answer_.error = error.localizedDescription();
        finish();
    }

private:
    void finish() {
        // The self reference moves into the posted block, so the Exchange and its connection
        // outlive the connection's callback that led here and stay until the completion has run.
        auto keep = std::move(self_);
        auto completion = std::move(completion_);
        foundation::RunLoop::main().post([completion = std::move(completion), answer = answer_, keep] {
            if (completion) completion(answer);
        });
    }

    std::function<void(const HTTPAnswer&)> completion_;
    std::unique_ptr<net::URLConnection> connection_;
    std::shared_ptr<Exchange> self_;
    HTTPAnswer answer_;
};

}  // namespace

void postExchange(const std::string& url, const std::string& contentType, const std::string& body,
                  std::function<void(const HTTPAnswer& answer)> completion) {
    auto parsed = net::URL::parse(url);
    if (!parsed) {
        foundation::RunLoop::main().post([completion = std::move(completion), url] {
            if (completion) completion(HTTPAnswer{std::nullopt, "", "bad URL: " + url});
        });
        return;
    }
    net::URLRequest request(*parsed, net::URLRequest::CachePolicy::IgnoreLocalCache, 30.0);
    request.setMethod("POST");
    request.setHeaderField("Content-Type", contentType);
    request.setBody(body);
    std::make_shared<Exchange>(std::move(completion))->start(std::move(request));
}

}  // namespace services
