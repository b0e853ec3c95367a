/*
 * One thread runs a poll loop over an eventfd, the listening socket and the client connections.
 * readFrom() gathers input until a request is complete, then answer() records it, runs the route's
 * handler and queues the bytes, which serve() sends once they are due. Connections belong to that
 * thread alone; the routes and recorded requests are shared with the tests under mutex_. stop()
 * sets the flag, wakes the poll and joins the thread before it closes the descriptors the loop
 * uses.
 */
#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "platform/foundation/RunLoop.h"
#include "tests/support/LoopbackListener.h"

namespace testsupport {

namespace {

// The steady clock keeps delays right when the wall clock is changed.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool sameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

std::optional<std::string> TestHttpServer::Request::header(const std::string& name) const {
    // When a header is repeated, the first one sent wins.
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

// A connection goes from reading to sending (`answered`) to `finishing`, or stays `stalled` after
// its request. An fd of -1 marks it for removal at the end of the round.
struct TestHttpServer::Connection {
    int fd = -1;
    std::string in;        // bytes of the request read so far
    bool answered = false; // a request was read; no more reading of requests
    bool stalled = false;
    double answerAt = 0;   // when `out` may be sent (steady seconds)
    std::string out;
    std::size_t sent = 0;
    std::string repeat;    // an endless body's piece, sent again after each `interval`
    double interval = 0;
    bool finishing = false;  // all sent and write side shut: wait for the peer to close
};

TestHttpServer::TestHttpServer() {
    listenFd_ = listenOnLoopback(256, port_);
    if (listenFd_ < 0) throw std::runtime_error("TestHttpServer: cannot listen on 127.0.0.1");
    setNonBlocking(listenFd_);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last, because serve() uses both descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
    stop();
}

void TestHttpServer::stop() {
    // Makes a second call, such as the destructor's after an explicit stop(), do nothing. A
    // handler must not call stop(): the thread would be joining itself.
    if (!thread_.joinable()) return;
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
}

void TestHttpServer::handle(const std::string& path, Response response) {
    handle(path, Handler([response](const Request&) { return response; }));
}

void TestHttpServer::handle(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(handler);
}

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t TestHttpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void TestHttpServer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void TestHttpServer::serve() {
    std::vector<std::unique_ptr<Connection>> connections;
    while (!stopping_) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        double now = nowSeconds();
        // Seconds until the nearest delayed answer, at most 1. The poll gets whole milliseconds
        // plus one: with 0.0004 s left it waits 1 ms, where 0 would make the loop spin.
        double wait = 1.0;
        for (auto& c : connections) {
            short events = 0;
            // While an answer is pending, input is not asked for. A finishing connection is read
            // again to notice the peer's close.
            if (!c->answered || c->finishing) events |= POLLIN;
            if (c->answered && !c->stalled && !c->finishing) {
                if (c->answerAt <= now)
                    events |= POLLOUT;
                else
                    wait = std::min(wait, c->answerAt - now);
            }
            fds.push_back({c->fd, events, 0});
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait * 1000) + 1);
        if (stopping_) break;

        if (fds[1].revents & POLLIN) {
            // The listening socket is non-blocking, so this takes every waiting client and ends
            // when accept4 fails.
            for (;;) {
                int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connections.push_back(std::move(connection));
            }
        }
        // Connections accepted above are not in `fds` yet; they are served next round.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *connections[i - 2];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
            // readFrom() may just have closed the connection, hence the check of fd.
            if (c.fd >= 0 && (fds[i].revents & POLLOUT)) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
                // that could end the process. A partial send goes on from `sent` in a later round.
                ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) c.sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    ::close(c.fd);
                    c.fd = -1;
                } else if (c.sent == c.out.size() && !c.repeat.empty()) {
                    // With endless("x", 0.01) the head and the first "x" go out together, then
                    // another "x" each time the interval has passed.
                    c.out = c.repeat;
                    c.sent = 0;
                    c.answerAt = nowSeconds() + c.interval;
                } else if (c.sent == c.out.size()) {
                    // Shut the write side and let the peer close first, so that
                    // nothing unread on our side turns the close into a reset.
                    ::shutdown(c.fd, SHUT_WR);
                    c.finishing = true;
                }
            }
        }
        // Erased only after the loop, so that fds[i] keeps matching connections[i - 2] during the
        // round.
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const auto& c) { return c->fd < 0; }),
                          connections.end());
    }
    // Ends the stalled and endless connections too, which have no end of their own.
    for (auto& c : connections) ::close(c->fd);
}

// Takes at most one buffer per round; poll reports the socket again while more is waiting. Until
// the request is complete, each call parses the gathered input from the start, so a request may
// arrive split anywhere.
void TestHttpServer::readFrom(Connection& c) {
    char buffer[16384];
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    if (n < 0 || c.answered) return;  // after the request, input is drained and ignored
    c.in.append(buffer, static_cast<std::size_t>(n));

    auto headEnd = c.in.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    Request request;
    std::size_t lineStart = 0;
    bool first = true;
    std::size_t contentLength = 0;
    while (lineStart < headEnd) {
        // For the last header line this finds the first half of the blank-line marker at headEnd,
        // so lineStart moves past headEnd and the loop ends.
        auto lineEnd = c.in.find("\r\n", lineStart);
        std::string line = c.in.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            auto space1 = line.find(' ');
            auto space2 = line.find(' ', space1 + 1);
            request.method = line.substr(0, space1);
            // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6
            // characters from 4, "/a?b=1", and the path is "/a". Without a '?' the path is the
            // whole target.
            request.target = line.substr(space1 + 1, space2 - space1 - 1);
            request.path = request.target.substr(0, request.target.find('?'));
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    // A missing or non-numeric length counts as 0, so the request is complete at the end of its
    // head.
    if (auto length = request.header("Content-Length")) contentLength = std::strtoul(length->c_str(), nullptr, 10);
    std::size_t bodyStart = headEnd + 4;
    if (c.in.size() < bodyStart + contentLength) return;
    request.body = c.in.substr(bodyStart, contentLength);
    c.answered = true;
    answer(c, request);
}

void TestHttpServer::answer(Connection& c, const Request& request) {
    // Copied under the lock but called without it, so a handler may itself call handle() or
    // requests() without a deadlock. It runs on the serving thread, so a slow handler holds up all
    // connections; Response::delay does not.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the handler runs, so requestCount() seen there includes the current
        // request.
        requests_.push_back(request);
        auto route = routes_.find(request.path);
        if (route != routes_.end()) handler = route->second;
    }
    // Wake the main run loop, so that a test running it until requestCount()
    // changes sees the request at once.
    foundation::RunLoop::main().post([] {});
    Response response = handler ? handler(request) : Response{.status = 404};
    if (response.kind == Response::Kind::Stall) {
        c.stalled = true;
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.kind == Response::Kind::Endless) {
        // An empty `repeat` means "not endless" to serve(), so an empty piece becomes a single
        // "x".
        c.repeat = response.body.empty() ? std::string(1, 'x') : response.body;
        c.interval = response.delay;
    } else {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    // For closeMidBody("0123456789") the head announces 10 bytes and only "01234" follows.
    std::size_t bodyBytes = response.kind == Response::Kind::CloseMidBody ? response.body.size() / 2 : response.body.size();
    c.out = head + response.body.substr(0, bodyBytes);
    // The delay counts from here, after the handler has returned.
    c.answerAt = nowSeconds() + response.delay;
}

}  // namespace testsupport
