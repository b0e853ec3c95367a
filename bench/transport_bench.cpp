// The transport beside raw libcurl, against one keep-alive loopback server:
//  - net::URLConnection against a raw libcurl multi loop that reuses its easy
//    handles and connections, posting the same body;
//  - NetWorkManager::POST (parameters encoded, answer decoded) against the
//    same raw loop doing the same zlib work (gzip of the request's wire text,
//    gunzip of the answer body);
// at 1 and at 50 requests in flight, run alternately in rounds. Each line
// gives the requests per second of both and their ratio (subject / raw).
// The server's ceiling is checked first: several raw clients on threads of
// their own must reach well beyond what one client asks of it.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchRatios.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"
#include "tests/support/LoopbackListener.h"

using nlohmann::json;

namespace {

// ---- the loopback server: HTTP/1.1 keep-alive, one thread per connection ----

class LoopbackServer {
public:
    // The listener, the port and the head must all be set before the accept thread starts, since
    // that thread and the ones it spawns read them without a lock. The threads are detached and
    // keep `this`, so the object has to outlive every one of them; main meets this by ending the
    // process without destroying the server.
    explicit LoopbackServer(std::string answer) : answer_(std::move(answer)) {
        listen_ = testsupport::listenOnLoopback(1024, port_);
        // The answer never changes, so its length is worked out once here and the same head goes
        // out with each reply.
        head_ = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(answer_.size()) +
                "\r\n\r\n";
        std::thread([this] { acceptLoop(); }).detach();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    long served() const { return served_; }

private:
    void acceptLoop() {
        for (;;) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            // The new thread owns `fd` from here on: serve() closes it when a read or write gives
            // zero or less.
            std::thread([this, fd] { serve(fd); }).detach();
        }
    }

    // Answers the requests of one connection in turn until the client goes away. `in` lives across
    // requests, because a read may bring the start of the next request along with the end of this
    // one.
    void serve(int fd) {
        std::string in;
        char buffer[65536];
        const std::string reply = head_ + answer_;
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) return (void)::close(fd);
                in.append(buffer, static_cast<std::size_t>(n));
            }
            std::size_t bodyLength = 0;
            // Both spellings are 16 characters long with the colon and space, which is where the
            // 16 below comes from; stoul then stops at the carriage return. A match past `headEnd`
            // lies in the body and is ignored, and a request without the header counts as having
            // no body.
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                auto at = in.find(name);
                if (at != std::string::npos && at < headEnd) bodyLength = std::stoul(in.substr(at + 16));
            }
            // The whole request is the head, the four bytes of the blank line and the body: with
            // the head ending at offset 120 and a body of 200 bytes, this reads until 324 bytes
            // are there.
            while (in.size() < headEnd + 4 + bodyLength) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) return (void)::close(fd);
                in.append(buffer, static_cast<std::size_t>(n));
            }
            // Drops just the request being answered and leaves bytes of a following one at the
            // front for the next search.
            in.erase(0, headEnd + 4 + bodyLength);
            // A write may take only part of the reply, so it goes on from `sent` until all of it
            // is out.
            for (std::size_t sent = 0; sent < reply.size();) {
                ssize_t n = ::write(fd, reply.data() + sent, reply.size() - sent);
                if (n <= 0) return (void)::close(fd);
                sent += static_cast<std::size_t>(n);
            }
            ++served_;
        }
    }

    std::string answer_;
    std::string head_;
    int listen_ = -1;
    int port_ = 0;
    // Atomic because the connection threads all add to it.
    std::atomic<long> served_{0};
};

// ---- raw libcurl: one multi handle, easy handles reused, connections kept ----

struct RawTransfer {
    // One slot of a RawClient, used for request after request. `body` must stay unchanged while
    // its transfer runs, because libcurl reads the bytes in place.
    CURL* easy = nullptr;
    std::string body;    // request body
    std::string answer;  // answer bytes
};

size_t appendAnswer(char* bytes, size_t size, size_t count, void* transfer) {
    // libcurl may deliver an answer in several pieces, so each is appended; start() in
    // RawClient::run clears the string before the next request. Returning a number other than the
    // bytes given would make libcurl fail the transfer.
    static_cast<RawTransfer*>(transfer)->answer.append(bytes, size * count);
    return size * count;
}

// The connections belong to the multi handle, so they stay open from one run() to the next and
// later rounds don't pay for connecting again. One object is for one thread; the ceiling check
// gives each thread its own.
class RawClient {
public:
    RawClient(std::string url, int inFlight) : url_(std::move(url)) {
        multi_ = curl_multi_init();
        headers_ = curl_slist_append(nullptr, "Content-Type: text/html");
        // A header name with nothing after the colon removes the header. Otherwise libcurl may
        // send "Expect: 100-continue" with a larger body and pause for an interim answer that this
        // server doesn't send.
        headers_ = curl_slist_append(headers_, "Expect:");
        // The size is fixed before any address is taken: libcurl is given pointers to the elements
        // below, and growing the vector later would move them.
        transfers_.resize(static_cast<std::size_t>(inFlight));
        for (auto& t : transfers_) {
            t.easy = curl_easy_init();
            curl_easy_setopt(t.easy, CURLOPT_URL, url_.c_str());
            // Keeps libcurl from using signals, which is needed because several clients run on
            // threads at once.
            curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, headers_);
            curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &appendAnswer);
            curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
            // Lets run() get from a finished easy handle back to its slot.
            curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
        }
    }

    // Runs `total` requests, `inFlight` at a time. `makeBody` gives each
    // request's body; `takeAnswer` receives each answer.
    template <typename MakeBody, typename TakeAnswer>
    void run(long total, MakeBody makeBody, TakeAnswer takeAnswer) {
        // Fills the slots first, then starts a new request in a slot as soon as its last one
        // finishes, so the number in flight holds until fewer than that remain. With 3000 requests
        // and 50 slots, the first 2950 completions each start another.
        long started = 0, done = 0;
        auto start = [&](RawTransfer& t) {
            t.body = makeBody();
            t.answer.clear();
            // The size is given explicitly because a gzip body can hold zero bytes, at which
            // libcurl would otherwise take the text to end. POSTFIELDS keeps only the pointer,
            // hence the copy held in `t.body`.
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.body.size()));
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, t.body.data());
            curl_multi_add_handle(multi_, t.easy);
            ++started;
        };
        for (auto& t : transfers_)
            if (started < total) start(t);
        while (done < total) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                // The handle is copied out first, since `message` is no longer valid once the
                // handle has been removed from the multi.
                CURL* easy = message->easy_handle;
                RawTransfer* t = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
                // An easy handle must leave the multi before it can be added again, which start()
                // does a few lines down. Its connection stays with the multi for reuse.
                curl_multi_remove_handle(multi_, easy);
                takeAnswer(t->answer);
                ++done;
                if (started < total) start(*t);
            }
            // Sleeps until a socket is ready or a libcurl timer is due, for a second at most.
            // After the last answer nothing is left to wake it, so the wait is skipped.
            if (done < total) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

private:
    std::string url_;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::vector<RawTransfer> transfers_;
};

// The zlib work of the codec alone: gzip of a text, gunzip of a body, each
// with a zlib state kept from call to call.
std::string gzipText(const std::string& text) {
    // 15 + 16 asks for the largest window and a gzip wrapper. The state is shared by all calls
    // without a lock, so this must stay on one thread; the threads of the ceiling check send a
    // ready-made body instead.
    static z_stream s = [] {
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        return z;
    }();
    deflateReset(&s);
    // deflateBound gives the largest size the output can reach, so the single Z_FINISH call below
    // always has room to end the stream. The reset also put `total_out` back to zero, which makes
    // it this text's length alone.
    std::string out(deflateBound(&s, text.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    return out;
}

std::size_t gunzipBody(const std::string& body) {
    static z_stream s = [] {
        z_stream z{};
        // 15 + 32 accepts either a gzip or a zlib header.
        inflateInit2(&z, 15 + 32);
        return z;
    }();
    // Each round overwrites this buffer, because only the length of the text is wanted. Like the
    // stream state, it ties the function to one thread.
    static std::vector<unsigned char> out(1 << 16);
    inflateReset(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    s.avail_in = static_cast<uInt>(body.size());
    std::size_t total = 0;
    int result = Z_OK;
    // Runs until the stream ends or inflate reports an error, which includes input that stops
    // short. A text of 150000 bytes takes three rounds of 65536, 65536 and 18928 bytes.
    while (result == Z_OK) {
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        result = inflate(&s, Z_SYNC_FLUSH);
        total += out.size() - s.avail_out;
    }
    return total;
}

// ---- the subjects ----

// Keeps `inFlight` URLConnections going until `total` have finished.
class ConnectionDriver : public net::URLConnectionDelegate, public std::enable_shared_from_this<ConnectionDriver> {
public:
    // The object must be owned by a shared_ptr before run() is called, because start() hands
    // weak_from_this() to each connection as its delegate.
    ConnectionDriver(net::URLRequest request) : request_(std::move(request)) {}

    void run(long total, int inFlight) {
        total_ = total;
        // Resetting the counts lets one driver be run again for every round of a comparison.
        started_ = done_ = 0;
        for (int i = 0; i < inFlight && started_ < total_; ++i) start();
        // The delegate events arrive while this loop runs, and each end starts the next
        // connection, so only the first batch is started here.
        foundation::RunLoop::main().runUntil([this] { return done_ >= total_; }, 600);
    }

    void didReceiveResponse(net::URLConnection&, const net::URLResponse&) override {}
    void didReceiveData(net::URLConnection&, const std::string& data) override { bytes_ += data.size(); }
    void didFinishLoading(net::URLConnection& connection) override { ended(connection); }
    // A failed request counts as done too; otherwise `done_` would never reach the total and the
    // loop above would go on waiting.
    void didFailWithError(net::URLConnection& connection, const net::Error& error) override {
        std::fprintf(stderr, "request failed: %s\n", error.localizedDescription().c_str());
        ended(connection);
    }

private:
    void start() {
        ++started_;
        auto connection = std::make_shared<net::URLConnection>(request_, weak_from_this());
        // The map holds the driver's owning reference to a running connection, keyed by address so
        // that ended() can find it from the reference it is given.
        connections_.emplace(connection.get(), connection);
    }
    void ended(net::URLConnection& connection) {
        ++done_;
        // `connection` must not be used after this, since the map may have held the last reference
        // to it.
        connections_.erase(&connection);  // safe inside the connection's own event
        if (started_ < total_) start();
    }

    net::URLRequest request_;
    std::map<net::URLConnection*, std::shared_ptr<net::URLConnection>> connections_;
    long total_ = 0, started_ = 0, done_ = 0;
    std::size_t bytes_ = 0;
};

void runManager(const std::string& url, const json& parameters, long total, int inFlight) {
    long started = 0, done = 0;
    // A std::function rather than a plain lambda, because the handlers inside call it again by
    // name. They capture these locals by reference, so the function must not return while a
    // request is still out; the run loop below waits for `done` for that reason.
    std::function<void()> start = [&] {
        ++started;
        NetWorkManager::sharedInstance()->POST(
            url, parameters,
            [&](const std::optional<json>& answer) {
                ++done;
                if (!answer) std::fprintf(stderr, "answer did not decode\n");
                if (started < total) start();
            },
            [&](const net::Error& error) {
                // Failures advance the count and start the next request just as answers do, so the
                // total is still reached.
                ++done;
                std::fprintf(stderr, "request failed: %s\n", error.localizedDescription().c_str());
                if (started < total) start();
            });
    };
    for (int i = 0; i < inFlight && started < total; ++i) start();
    foundation::RunLoop::main().runUntil([&] { return done >= total; }, 600);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the cases whose label holds this text (all when none is given).
    const std::string only = argc > 1 ? argv[1] : "";
    // One side only ("subject" or "raw"), for profiling it: each chosen case
    // runs that side alone ten times, without the server's ceiling or ratios.
    const std::string side = argc > 2 ? argv[2] : "";
    // Refused before the server exists, so an ordinary return is still possible here.
    if (!side.empty() && side != "subject" && side != "raw") {
        std::printf("the second argument is \"subject\" or \"raw\"\n");
        return 2;
    }
    // Nobody reads this program's standard error while it measures.
    foundation::setDebugOutput(false);

    const json parameters = {{"a", "player01"}, {"b", "41"}, {"c", "1001"}, {"d", "2"}, {"e", "1.0.3"},
                             {"f", "7c4a8d09ca3762af61e59520943dc26494f8941b"}, {"os", "linux"}};
    const json answer = {{"a", "1"}, {"b", "player01"}, {"c", "1001"}, {"g", "登录成功"},
                         {"h", "2026-12-17 08:00:00"}, {"i", "0.00"}};
    // The server's answer is a codec body; the requests carry one too.
    std::string answerBase64;
    {
        const std::string text = answer.dump();
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Plain base64, three bytes to four characters. The text opens with {"a, bytes 7B 22 61 in
        // hex, whose four 6-bit parts are 30, 50, 9 and 33, giving "eyJh". A last group of one
        // byte ends in two '=', one of two bytes in a single '='.
        for (std::size_t i = 0; i < text.size(); i += 3) {
            // The casts matter because the answer holds UTF-8 text: a byte above 127 in a signed
            // char would be widened with ones and spoil the higher bits of the group.
            std::uint32_t v = static_cast<unsigned char>(text[i]) << 16;
            if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
            if (i + 2 < text.size()) v |= static_cast<unsigned char>(text[i + 2]);
            answerBase64 += alphabet[v >> 18];
            answerBase64 += alphabet[(v >> 12) & 63];
            answerBase64 += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
            answerBase64 += i + 2 < text.size() ? alphabet[v & 63] : '=';
        }
    }
    const auto table = DecodeGzipBase64::getArray();
    std::string answerText = "x";
    // Each base64 character becomes a decimal number, its code plus the first element of a table
    // entry, and the entries repeat after 64 characters. If entry 0 began with the value 50, the
    // leading 'e' (101) would be written as 151. Underscores stand between the numbers, with x
    // before the first and y after the last.
    for (std::size_t i = 0; i < answerBase64.size(); ++i) {
        if (i) answerText += '_';
        answerText += std::to_string(static_cast<int>(answerBase64[i]) + static_cast<int>(table[i % 64][0]));
    }
    answerText += "y";
    const std::string answerBody = gzipText(answerText);
    const std::string requestBody = foundation::toString(*DecodeGzipBase64::codingJSON(parameters));
    // Unpacks the request body to the text that was gzipped, so the raw side can compress that
    // same text for each request and do matching zlib work.
    const std::string requestText = foundation::toString(*RDNGzipUtillity::uncompressZippedData(foundation::toBytes(requestBody)));
    // The answer was built by hand above, so the SDK's own decoder has to turn it back into the
    // same JSON before anything is timed; otherwise the manager's figures would be for failed
    // decodes.
    if (DecodeGzipBase64::decodingJSON(foundation::toBytes(answerBody)) != answer) {
        std::printf("the answer body does not decode\n");
        return 1;
    }

    LoopbackServer server(answerBody);
    const std::string url = server.url("/sdk/login.php");
    net::URLRequest request(*net::URL::parse(url), net::URLRequest::CachePolicy::IgnoreLocalCache, 10);
    request.setMethod("POST");
    request.setHeaderField("Content-Type", "text/html");
    request.setBody(requestBody);

    // The server's ceiling: four raw clients on their own threads.
    if (only.empty() && side.empty()) {
        const long perClient = 6000;
        auto one = [&] {
            RawClient client(url, 50);
            client.run(perClient, [&] { return requestBody; }, [](const std::string&) {});
        };
        // An untimed run before the others. libcurl's one-time global set-up has happened by the
        // end of it at the latest, before several threads use the library at once.
        one();
        RawClient single(url, 50);
        const double t1 = bench::seconds(bench::Clock::Wall);
        single.run(perClient, [&] { return requestBody; }, [](const std::string&) {});
        // 6000 requests in 0.3 s would be 20000 a second. The four threads together send 24000, so
        // 0.5 s for them would be a ceiling of 48000, 2.4 times the single client's rate.
        const double singleRate = perClient / (bench::seconds(bench::Clock::Wall) - t1);
        std::vector<std::thread> threads;
        const double t2 = bench::seconds(bench::Clock::Wall);
        for (int i = 0; i < 4; ++i) threads.emplace_back(one);
        for (auto& t : threads) t.join();
        const double ceiling = 4 * perClient / (bench::seconds(bench::Clock::Wall) - t2);
        std::printf("server ceiling: %.0f requests/s with four raw clients, one raw client at 50 in flight asks "
                    "%.0f requests/s (%.2f x below the ceiling)\n",
                    ceiling, singleRate, ceiling / singleRate);
    }

    bool met = true;
    if (side.empty()) std::printf("requests per second, subject / raw libcurl multi (median of alternating rounds):\n");
    for (int inFlight : {1, 50}) {
        // With one request in flight each waits for the one before, so fewer are sent per run.
        const long total = inFlight == 1 ? 400 : 3000;
        // The client and the driver serve both cases and all their rounds, so the raw connections
        // opened in the first round are reused later.
        RawClient raw(url, inFlight);
        auto driver = std::make_shared<ConnectionDriver>(request);
        auto rawPlain = [&] { raw.run(total, [&] { return requestBody; }, [](const std::string&) {}); };
        auto connections = [&] { driver->run(total, inFlight); };
        // Compresses anew for every request and unpacks every answer, to set against the coding
        // that NetWorkManager does.
        auto rawZlib = [&] {
            raw.run(total, [&] { return gzipText(requestText); }, [](const std::string& a) { (void)gunzipBody(a); });
        };
        auto manager = [&] { runManager(url, parameters, total, inFlight); };
        struct Case {
            std::string label;
            std::function<void()> subject, floor;
            double goal;
        } cases[] = {
            {"URLConnection, " + std::to_string(inFlight) + " in flight", connections, rawPlain, 0.9},
            {"NetWorkManager::POST, " + std::to_string(inFlight) + " in flight", manager, rawZlib, 0.85},
        };
        for (auto& c : cases) {
            if (c.label.find(only) == std::string::npos) continue;
            if (!side.empty()) {
                const int runs = 10;
                for (int i = 0; i < runs; ++i) (side == "raw" ? c.floor : c.subject)();
                std::printf("  %-36s %s side only: %ld requests\n", c.label.c_str(), side.c_str(), runs * total);
                continue;
            }
            // Wall time, because much of a transfer is spent waiting for the server, which
            // processor time would leave out.
            const bench::Comparison r = bench::compare(c.subject, c.floor, 9, 0.2, bench::Clock::Wall);
            // The comparison is of times, subject over raw, so it is turned over to compare rates:
            // a subject taking 1.25 times as long has a ratio of 0.8 and misses a goal of 0.9.
            const double ratio = 1 / r.ratio;  // throughput of the subject over the raw one
            const bool ok = ratio >= c.goal;
            met = met && ok;
            std::printf("  %-36s %8.0f /s vs raw %8.0f /s   ratio %5.3f  (goal >= %.2f) %s\n", c.label.c_str(),
                        total / r.subject, total / r.floor, ratio, c.goal,
                        ok ? "met" : "NOT MET");
        }
    }
    if (side.empty()) std::printf(met ? "every goal met\n" : "a goal was NOT met\n");
    // _Exit doesn't flush the standard streams, so without this the last lines could be lost when
    // the output goes to a file or pipe.
    std::fflush(stdout);
    // No destructors run, so the server isn't torn down under its detached threads. The exit
    // status is 0 whether or not the goals were met; only the printed text tells.
    std::_Exit(0);  // the server's threads serve until the end
}
