// The devserver as the test fixture starts it: its control path answers the
// fixture's token only, and no path answers a Host that is not one of its
// loopback names with its port.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/DevServer.h"

using testsupport::DevServer;

TEST(DevServerAccessTest, ControlPathNeedsTheTokenAndEveryPathALoopbackHost) {
    DevServer& server = DevServer::shared();
    server.reset(true);
    server.setState({{"accounts", {{{"name", "keeper"}, {"password", "pw"}}}}});
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string method, path, host;
        int status;
    };
    const Case cases[] = {
        // A page's form posted to the control path carries no token.
        {"POST", "/_control/reset", "", 403},
        {"GET", "/_control/state", "qxsdk.localhost:" + port, 403},
        // A foreign name rebound to the loopback address, or another port.
        {"POST", "/_control/reset", "rebound.example:" + port, 421},
        {"GET", "/index.php?s=index/index", "rebound.example:" + port, 421},
        {"POST", "/sdk/login.php", "localhost:1", 421},
        // The server's own names are served.
        {"GET", "/sdk/login.php", "comqxlumportal.localhost:" + port, 405},
        {"GET", "/sdk/login.php", "", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " Host " + c.host);
        EXPECT_EQ(server.request(c.method, c.path, R"({"data": true})", c.host).status, c.status);
    }
    EXPECT_EQ(server.state()["accounts"].size(), 1u);
}
