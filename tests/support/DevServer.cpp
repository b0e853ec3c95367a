/*
 * Runs the Python devserver as a child process and talks to it over loopback HTTP. The constructor
 * forks the child, then blocks until the first line on the child's standard output gives the port,
 * on which later calls depend. Each call opens a connection of its own, sends one request and
 * reads until the server closes. Control calls share one path that adds the token and turns a
 * refusal or an unreadable answer into an exception, and the fault, hold, answer and state calls
 * are small JSON messages sent through it. The object owns the process and the read end of its
 * output pipe, and ends both when it is destroyed.
 */
#include "tests/support/DevServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/foundation/Digest.h"

namespace testsupport {

namespace {

// Generous bounds: on a machine busy with a parallel build and test run, the
// interpreter alone can take several seconds to start.
constexpr auto kStartBound = std::chrono::seconds(60);
constexpr int kControlTimeoutSeconds = 30;
const std::string kReadyPrefix = "devserver listening on ";
// The key of the password masks in the server's request record.
const std::string kRecordKey = "qx-test-record-key";
// Where the server reads its control token, and the header that carries it.
const std::string kControlTokenVariable = "QX_DEVSERVER_CONTROL_TOKEN";
const std::string kControlTokenHeader = "X-Control-Token";

// Marked noreturn so that functions may end in a call to it without returning a value, as
// findPython does.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("devserver: " + what);
}

[[noreturn]] void failErrno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

// The first executable "python3" on PATH.
std::string findPython() {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison is "<=" so that an empty last entry is visited too. For "/a:" the first turn
    // tries "/a/python3" and moves start to 3, which equals the length; the second turn reads an
    // empty entry, which stands for the current folder, and tries "./python3".
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string dir = entries.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/python3";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    fail("python3 not found on PATH");
}

// A fresh random control token: 32 bytes from the kernel, in hexadecimal.
std::string randomToken() {
    foundation::Bytes bytes(32);
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from the bytes already filled. The 32 bytes become 64 hexadecimal characters.
    for (std::size_t filled = 0; filled < bytes.size();) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("getrandom");
        filled += static_cast<std::size_t>(n);
    }
    return foundation::Digest::hex(bytes);
}

// Setting the descriptor to -1 makes a second call do nothing, so a number that the system has
// since given to another file is not closed by mistake.
void closeQuietly(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

DevServer::DevServer(const std::string& sourceDir) {
    std::string source = sourceDir;
    if (source.empty()) {
        const char* fromEnvironment = std::getenv("QX_SOURCE_DIR");
        if (fromEnvironment) source = fromEnvironment;
    }
    if (source.empty()) fail("no source folder (QX_SOURCE_DIR)");
    std::string script = source + "/devserver/devserver.py";
    // Checked here so that a wrong folder is reported with its path, and not merely as a child
    // that exited early.
    if (access(script.c_str(), R_OK) != 0) failErrno("cannot read " + script);

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls until exec.
    std::string python = findPython();
    // Port 0 lets the system choose a free port, so test programs can run side by side. The number
    // chosen is learned from the server's first line.
    std::vector<std::string> args = {python, script, "--port", "0", "--db", ":memory:",
                                     "--record-key", kRecordKey, "--test-control"};
    // These pointers lead into the strings of args, so args must not be changed or destroyed
    // before execve. The same holds for envp and variables below.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The token goes through the environment, where other users cannot read it.
    controlToken_ = randomToken();
    const std::string tokenPrefix = kControlTokenVariable + "=";
    std::vector<std::string> variables = {tokenPrefix + controlToken_};
    // A token variable inherited from the outside is left out, so the child sees just the new one.
    // The "=" in the prefix keeps variables whose names are merely longer.
    for (char** variable = environ; *variable; ++variable) {
        if (std::string_view(*variable).rfind(tokenPrefix, 0) != 0) variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2];
    // With close-on-exec set at creation, programs started elsewhere in this process do not
    // inherit the pipe. dup2 in the child gives standard output a copy without that flag.
    if (pipe2(out, O_CLOEXEC) != 0) failErrno("pipe");
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) {
        close(out[0]);
        close(out[1]);
        failErrno("open /dev/null");
    }
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        close(devNull);
        failErrno("fork");
    }
    if (pid_ == 0) {
        // The server must not outlive the test program, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // prctl, the child already has another parent, and this comparison notices it. Linux ties
        // the signal to the thread that forked, so the thread that starts the server has to live
        // as long as the server is needed.
        if (getppid() != parent) _exit(1);
        if (dup2(devNull, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(126);
#ifdef SYS_close_range
        // Closes descriptors from 3 upwards, including those opened elsewhere without
        // close-on-exec. The result is ignored: if the kernel lacks the call, the descriptors made
        // here are still closed by exec. Standard error stays open, so the server's messages reach
        // the test's output.
        syscall(SYS_close_range, 3U, ~0U, 0U);
#endif
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the parent, which would otherwise run or appear twice.
        _exit(127);
    }
    // The parent must give up its write end. While it held one, a child that exited early would
    // not produce the end of file that the loop below reports.
    close(out[1]);
    close(devNull);
    stdoutFd_ = out[0];

    // Wait for the one line that says the server listens.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kStartBound;
    try {
        while (line.find('\n') == std::string::npos) {
            // The deadline is fixed once and each poll gets only the time left, so output arriving
            // in small pieces cannot extend the wait. A poll that times out comes back here and
            // fails on the check that follows.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) fail("did not report its port within 60 s");
            pollfd p{stdoutFd_, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) failErrno("poll");
            if (ready == 0) continue;
            char buffer[256];
            ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failErrno("read");
            if (n == 0) fail("exited before listening (see its standard error)");
            line.append(buffer, static_cast<std::size_t>(n));
        }
        line.erase(line.find('\n'));
        if (line.rfind(kReadyPrefix, 0) != 0) fail("unexpected first line: " + line);
        // The number is read right after the prefix, so "devserver listening on 40123" gives
        // 40123.
        port_ = std::stoi(line.substr(kReadyPrefix.size()));
        if (port_ <= 0 || port_ > 65535) fail("bad port in: " + line);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the child is
        // killed and reaped and the pipe closed here before the error goes on.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        closeQuietly(stdoutFd_);
        throw;
    }
}

DevServer::~DevServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // The wait reaps the child, which would otherwise remain as a zombie. It is repeated when
        // a signal interrupts it. SIGKILL loses nothing, as the database is in memory.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeQuietly(stdoutFd_);
}

std::string DevServer::url(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port_) + "/";
}

DevServer::Reply DevServer::request(const std::string& method, const std::string& path,
                                    const std::string& body, const std::string& host) const {
    return exchange(method, path, body, host, "");
}

DevServer::Reply DevServer::exchange(const std::string& method, const std::string& path,
                                     const std::string& body, const std::string& host,
                                     const std::string& extraHeaders) const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) failErrno("socket");
    // Closes the socket on each way out, including the exceptions thrown below.
    struct FdGuard {
        int fd;
        ~FdGuard() { close(fd); }
    } guard{fd};

    // The limit applies to each send or receive, not to the whole exchange. When it runs out the
    // call fails with an error other than EINTR, so the loops below throw and do not try again.
    timeval timeout{kControlTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) failErrno("connect");
    }

    const std::string hostHeader = host.empty() ? "127.0.0.1:" + std::to_string(port_) : host;
    // extraHeaders must be empty or consist of whole lines that each end in CRLF, since the next
    // header follows directly. HTTP/1.0 lets the end of the connection mark the end of the reply.
    std::string message = method + " " + path + " HTTP/1.0\r\nHost: " + hostHeader + "\r\n" +
                          extraHeaders + "Content-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < message.size();) {
        // send may take only part of the message, so the loop continues from what was sent.
        // MSG_NOSIGNAL turns a connection closed by the server into an error here; the signal
        // would end the test program.
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("send " + path);
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    for (;;) {
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("receive " + path);
        if (n == 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }

    std::size_t headEnd = reply.find("\r\n\r\n");
    std::size_t space = reply.find(' ');
    if (headEnd == std::string::npos || space == std::string::npos || reply.rfind("HTTP/", 0) != 0)
        fail("malformed reply to " + path);
    Reply result;
    try {
        // In "HTTP/1.0 200 OK" the first space is at index 8, so the three characters from index 9
        // are "200".
        result.status = std::stoi(reply.substr(space + 1, 3));
    } catch (const std::exception&) {
        fail("malformed status line in the reply to " + path);
    }
    result.body = reply.substr(headEnd + 4);
    return result;
}

nlohmann::json DevServer::control(const std::string& method, const std::string& name,
                                  const nlohmann::json& body) {
    // A null body is sent as no bytes at all, because dump would write the word "null". The GET
    // calls below rely on this.
    Reply reply = exchange(method, "/_control/" + name, body.is_null() ? "" : body.dump(), "",
                           kControlTokenHeader + ": " + controlToken_ + "\r\n");
    if (reply.status != 200)
        fail("_control/" + name + " answered " + std::to_string(reply.status) + ": " + reply.body);
    // The false argument turns off the parser's exceptions. Bad JSON then gives a discarded value,
    // and the error can name the control call and show the answer.
    auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded()) fail("_control/" + name + " answered no JSON: " + reply.body);
    return parsed;
}

void DevServer::reset(bool data) {
    control("POST", "reset", {{"data", data}});
}

void DevServer::setFault(const std::string& fault, int count) {
    control("POST", "fault", {{"fault", fault}, {"count", count}});
}

// Holding is one of the server's faults, so it shares the request and the count of setFault.
void DevServer::hold(int count) { setFault("hold", count); }

std::vector<std::string> DevServer::held() {
    return control("GET", "held", nullptr).get<std::vector<std::string>>();
}

int DevServer::release(int count, bool newest) {
    return control("POST", "release", {{"count", count}, {"newest", newest}})["released"].get<int>();
}

void DevServer::forceAnswer(const std::string& path, const nlohmann::json& answer, int count,
                            int httpStatus) {
    control("POST", "answer",
            {{"path", path}, {"answer", answer}, {"count", count}, {"status", httpStatus}});
}

void DevServer::forceRawAnswer(const std::string& path, const std::string& body, int count,
                               int httpStatus) {
    // The body is sent as base64 because a JSON string must be valid UTF-8, and dump throws on
    // other bytes. The key "raw" replaces "answer" to tell the server which kind it got.
    control("POST", "answer",
            {{"path", path}, {"raw", foundation::Digest::base64Encode(body)}, {"count", count},
             {"status", httpStatus}});
}

void DevServer::setState(const nlohmann::json& state) {
    control("POST", "state", state);
}

nlohmann::json DevServer::state() {
    return control("GET", "state", nullptr);
}

std::string DevServer::masked(const std::string& password) {
    // The key has to be the one passed as --record-key at the start, or no comparison would match.
    // SHA-1 gives 20 bytes, 40 hexadecimal characters, of which the first 16 are kept, so a mask
    // is 23 characters long with its prefix.
    return "masked:" + foundation::Digest::hex(foundation::Digest::hmacSha1(kRecordKey, password)).substr(0, 16);
}

nlohmann::json DevServer::requests() {
    return control("GET", "requests", nullptr);
}

}  // namespace testsupport
