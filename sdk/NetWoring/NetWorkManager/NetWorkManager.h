// The SDK's one road to its server: encodes a request-parameter dictionary
// with the wire codec, rewrites the host word of the URL, posts the body,
// decodes the answer and calls exactly one of the request's two callbacks,
// once, on the main run loop. It judges neither the HTTP status nor the
// answer's own status; that is the request sets' work.
//
// Every request has a record of its own (its callbacks and the answer bytes so
// far), filed under its connection, so overlapping requests never answer each
// other's callers. Main thread only, apart from sharedInstance.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/Error.h"
#include "platform/net/URLConnection.h"

class NetWorkManager : public net::URLConnectionDelegate,
                       public std::enable_shared_from_this<NetWorkManager> {
public:
    // The decoded answer, or nothing when the body did not decode.
    using SuccessBlock = std::function<void(const std::optional<nlohmann::json>& answer)>;
    using FailureBlock = std::function<void(const net::Error& error)>;

    // One request in flight: its two callbacks and the answer bytes so far.
    class Record {
    public:
        const SuccessBlock& successBlock() const { return successBlock_; }
        void setSuccessBlock(SuccessBlock block) { successBlock_ = std::move(block); }
        const FailureBlock& failureBlock() const { return failureBlock_; }
        void setFailureBlock(FailureBlock block) { failureBlock_ = std::move(block); }

    private:
        friend class NetWorkManager;
        SuccessBlock successBlock_;
        FailureBlock failureBlock_;
        std::string data_;
        std::shared_ptr<net::URLConnection> connection_;
    };

    static std::shared_ptr<NetWorkManager> sharedInstance();
    static void distroyInstance();

    // Starts the request and returns at once. The fields named in
    // `passwordFields` are masked in the parameter debug line.
    void POST(const std::string& urlString, const nlohmann::json& parameters, SuccessBlock success,
              FailureBlock failure, const std::set<std::string>& passwordFields = {});

    // The URL with every "qxsdk" replaced by the bundle identifier without its
    // dots.
    std::string relaceurlString(const std::string& urlString) const;

    // Requests still waiting for their answer.
    std::size_t requestsInFlight() const { return records_.size(); }

    // The printed form of an error: domain, code and details.
    static std::string describeError(const net::Error& error);
    // The printed form of a dictionary, with the values of `masked` keys
    // replaced by a fixed mask.
    static std::string describeParameters(const nlohmann::json& parameters,
                                          const std::set<std::string>& masked = {});

    // Connection events.
    void didReceiveResponse(net::URLConnection& connection, const net::URLResponse& response) override;
    void didReceiveData(net::URLConnection& connection, const std::string& data) override;
    void didFinishLoading(net::URLConnection& connection) override;
    void didFailWithError(net::URLConnection& connection, const net::Error& error) override;

private:
    void fail(Record record, const net::Error& error);
    // `address` parsed as a URL, remembered for the next request to it.
    std::optional<net::URL> parsedURL(const std::string& address);

    std::map<net::URLConnection*, Record> records_;
    std::map<std::string, std::optional<net::URL>> parsedURLs_;
};
