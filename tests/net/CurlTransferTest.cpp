/*
 * Checks two conversions between libcurl's terms and those of URL requests, without sending
 * anything: result codes become URL errors, and time-outs in seconds become whole milliseconds.
 * Each test walks a table of cases.
 */
#include "platform/net/CurlTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CurlTransferTest, LibcurlResultsMapToURLErrors) {
    const net::URLRequest request(*net::URL::parse("https://pay.localhost:8443/order?id=1"));
    net::CurlTransfer transfer(request);
    // The text quotes the host alone: port 8443, path and query stay out of it, though failingURL
    // keeps them.
    const std::string untrusted =
        "The certificate for this server is invalid. You might be connecting to a server that is pretending to be "
        "\u201cpay.localhost\u201d which could put your confidential information at risk.";
    // Three different libcurl codes share -1200 and this text; a certificate that fails
    // verification has its own code, -1202.
    const std::string secure = "An SSL error has occurred and a secure connection to the server cannot be made.";
    const struct {
        CURLcode result;
        int code;
        std::string description;
    } cases[] = {
        {CURLE_TOO_MANY_REDIRECTS, -1007, "too many HTTP redirects"},
        {CURLE_SSL_CONNECT_ERROR, -1200, secure},
        {CURLE_SSL_CLIENTCERT, -1200, secure},
        {CURLE_SSL_CACERT_BADFILE, -1200, secure},
        {CURLE_PEER_FAILED_VERIFICATION, -1202, untrusted},
        {CURLE_COULDNT_RESOLVE_HOST, -1003, "A server with the specified hostname could not be found."},
        {CURLE_WEIRD_SERVER_REPLY, -1011, "bad server response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.result));
        net::Error error = transfer.errorFor(c.result);
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.description);
        EXPECT_EQ(error.failingURL(), "https://pay.localhost:8443/order?id=1");
    }
}

TEST(CurlTransferTest, TimeOutsBecomeLibcurlMilliseconds) {
    const long most = net::CurlTransfer::MaxTimeoutMilliseconds;
    // Fractions round up: 0.0015 s is 1.5 ms and gives 2. Values too large for the range, infinity
    // included, are capped at the maximum, while zero, negative numbers and NaN give 0.
    const struct {
        double seconds;
        long milliseconds;
    } cases[] = {
        {2.5, 2500},
        {0.0001, 1},  // not 0, which libcurl reads as no time-out
        {0.0015, 2},
        {1e300, most},
        {std::numeric_limits<double>::infinity(), most},
        {0, 0},
        {-3, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::CurlTransfer::timeoutMilliseconds(c.seconds), c.milliseconds) << c.seconds;
}

}  // namespace
