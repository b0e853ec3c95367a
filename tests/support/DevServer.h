// The devserver (devserver/devserver.py) as a test fixture: starts it on a free
// loopback port with an in-memory database, and drives its control path.
//
//     auto& server = testsupport::DevServer::shared();   // started on first use
//     server.reset();                                     // faults, forced answers, record
//     std::string base = server.url("qxsdk.localhost");   // "http://qxsdk.localhost:PORT/"
//     server.setState({{"accounts", {{{"name", "p1"}, {"password", "pw"}, {"balance", 100}}}}});
//     server.setFault("stall");                           // the next SDK answer never comes
//     server.forceAnswer("sdk/login.php", {{"a", 1}});     // the next login answer, in the codec
//     ... run the client, then: server.requests()         // path, host, headers, fields
//
// The server runs `python3` from PATH on the script under the source folder
// (the QX_SOURCE_DIR compile definition, else the QX_SOURCE_DIR environment
// variable), with its control path turned on for tests (--test-control) and a
// random token drawn for each start, which only this fixture knows: the server
// gets it through its environment, and every control call carries it. Control
// calls use a small blocking HTTP/1.0 client of their own.
// Every failure (the server does not start, a control call is refused) throws
// std::runtime_error with the reason. The destructor kills the process; the
// process also ends when the test program dies.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

// The source folder: the test program's QX_SOURCE_DIR compile definition,
// else the QX_SOURCE_DIR environment variable, else "". Inline so that the
// definition of the calling test program applies.
inline std::string sourceDirectory() {
#ifdef QX_SOURCE_DIR
    return QX_SOURCE_DIR;
#else
    const char* fromEnvironment = std::getenv("QX_SOURCE_DIR");
    return fromEnvironment ? fromEnvironment : "";
#endif
}

class DevServer {
public:
    // The one server of this test program, started on first use (a start that
    // failed is tried again at the next call).
    static DevServer& shared();

    // Starts a server of its own from `sourceDir` (empty: the QX_SOURCE_DIR
    // environment variable) and waits, at most about 10 s, until it listens.
    explicit DevServer(const std::string& sourceDir = sourceDirectory());
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    int port() const { return port_; }
    // "http://HOST:PORT/", for example url("qxsdk.localhost").
    std::string url(const std::string& host = "qxsdk.localhost") const;

    // Clears faults, forced answers and the request record; with `data` also
    // the accounts, roles, orders, contacts and version back to the configuration.
    void reset(bool data = false);
    // One of "refuse", "stall", "close_mid_body", "http500", "bad_gzip",
    // "not_codec" for the next `count` SDK answers; "none" clears it.
    void setFault(const std::string& fault, int count = 1);
    // The next `count` SDK answers wait until released, so that a test
    // chooses the order in which they arrive. Run the client's loop until
    // held() lists them before releasing (the client sends on its loop).
    void hold(int count = 1);
    // The paths of the answers held now, oldest first.
    std::vector<std::string> held();
    // Releases `count` held answers, the oldest (or the newest) first; answers
    // how many were released.
    int release(int count = 1, bool newest = false);
    // The next `count` answers of `path` (e.g. "sdk/login.php") are `answer`,
    // written in the wire codec, with the HTTP status `httpStatus`.
    void forceAnswer(const std::string& path, const nlohmann::json& answer, int count = 1,
                     int httpStatus = 200);
    // The next `count` answers of `path` are exactly these body bytes.
    void forceRawAnswer(const std::string& path, const std::string& body, int count = 1,
                        int httpStatus = 200);
    // Sets data: "accounts", "balances", "version", "charges", "contacts" (README.md).
    void setState(const nlohmann::json& state);
    // Accounts with balances, roles, orders and version settings.
    nlohmann::json state();
    // Every request recorded since the last reset, oldest first. Password
    // fields are masked: compare them with masked(password).
    nlohmann::json requests();
    // How the record shows `password` (this fixture starts the server with a
    // record key of its own).
    static std::string masked(const std::string& password);

    struct Reply {
        int status = 0;
        std::string body;
    };
    // One plain HTTP/1.0 request to the server (any path), without the control
    // token; the reply is read to the end. `host` is the Host header ("":
    // "127.0.0.1:PORT"); the server answers only its own loopback names.
    Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                  const std::string& host = "") const;

private:
    Reply exchange(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& host, const std::string& extraHeaders) const;
    nlohmann::json control(const std::string& method, const std::string& name,
                           const nlohmann::json& body);

    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
    std::string controlToken_;
};

inline DevServer& DevServer::shared() {
    static DevServer server;
    return server;
}

}  // namespace testsupport
