// A small HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port
// chosen by the system, runs on its own thread, answers each path the way the
// test says, and records every request it reads.
//
//     testsupport::TestHttpServer server;
//     server.handle("/hello", {.body = "hi"});                       // 200 "hi"
//     server.handle("/json", {.status = 201,
//                             .headers = {{"Content-Type", "application/json"}},
//                             .body = "{}"});
//     server.handle("/slow", {.body = "late", .delay = 0.5});        // answers after 0.5 s
//     server.handle("/hang", TestHttpServer::Response::stall());     // never answers
//     server.handle("/cut", TestHttpServer::Response::closeMidBody("0123456789"));
//     server.handle("/drip", TestHttpServer::Response::endless("x", 0.01));  // "x" every 10 ms, for ever
//     server.handle("/echo", [](const TestHttpServer::Request& r) {  // computed answer
//         return TestHttpServer::Response{.body = r.body};
//     });
//     std::string url = server.url("/hello");   // "http://127.0.0.1:PORT/hello"
//     ... run the client, then: server.requests(), server.requestCount()
//
// Routes match the request path without its query. A path with no route gets
// 404 with an empty body. Every answer carries Content-Length (except an
// endless one, whose body runs to the close) and "Connection: close", and the
// connection is closed after it. The server stops (closing every connection,
// stalled and endless ones included) in stop() or its destructor.
// Each request read also wakes the main run loop (an empty posted task), so that
// `RunLoop::main().runUntil([&] { return server.requestCount() == 1; }, 5)`
// returns as soon as the request is in. Plain sockets and one std::thread;
// nothing of the net library.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class TestHttpServer {
public:
    struct Request {
        std::string method;   // "GET", "POST", ...
        std::string target;   // as on the request line: path and query ("/a?b=1")
        std::string path;     // the target without its query ("/a")
        std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
        std::string body;
        // The value of the header `name` (any case), or nothing.
        std::optional<std::string> header(const std::string& name) const;
    };

    struct Response {
        enum class Kind {
            Answer,        // send the whole answer
            Stall,         // read the request and never answer (until the server stops)
            CloseMidBody,  // send the head with the full Content-Length, then half the body, then close
            Endless,       // send the head without a length, then the body again and again until the peer leaves
        };
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers{};  // added to the head
        std::string body{};
        double delay = 0;  // real seconds to wait before answering (endless: also between the pieces)
        Kind kind = Kind::Answer;

        static Response stall() { return Response{.kind = Kind::Stall}; }
        static Response closeMidBody(std::string body) {
            return Response{.body = std::move(body), .kind = Kind::CloseMidBody};
        }
        static Response endless(std::string piece, double interval) {
            return Response{.body = std::move(piece), .delay = interval, .kind = Kind::Endless};
        }
    };

    using Handler = std::function<Response(const Request&)>;

    // Starts listening and serving at once.
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Answer requests for `path` with a fixed response, or with what `handler`
    // returns (called on the server's thread). Replaces an earlier route.
    void handle(const std::string& path, Response response);
    void handle(const std::string& path, Handler handler);

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string& path = "/") const;

    // Every complete request read so far, in order (thread-safe).
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Forget the requests read so far.
    void clearRequests();

    // Stop serving and close every connection. Called by the destructor.
    void stop();

private:
    struct Connection;
    void serve();
    void readFrom(Connection& connection);
    void answer(Connection& connection, const Request& request);

    int listenFd_ = -1;
    int wakeFd_ = -1;  // wakes the serving thread to stop
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace testsupport
