// The host's request layer: any object that sends HTTP requests owns an
// HTTPState (its own operation queue, request encoders and response decoder,
// made on first use) and sends through the free functions below. Each request
// carries the caller's tag, is written to the system log with its answer, and
// can be cancelled by tag. Every send returns the queued request operation at
// once, or nothing when the request could not be built (the failure callback
// has then been called already, with no operation). Callbacks arrive on the
// state's completion queue, the main run loop unless set; a missing one is
// skipped. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/CompletionGroup.h"
#include "platform/net/Error.h"
#include "platform/net/HTTPRequestEncoder.h"
#include "platform/net/HTTPRequestOperation.h"
#include "platform/net/JSONResponseDecoder.h"
#include "platform/net/MultipartForm.h"
#include "platform/net/OperationQueue.h"
#include "platform/net/URLRequest.h"

// The user-information key under which an operation carries its tag.
inline constexpr const char* HTTPOperationTagKey = "core.network.operation.tag";

// The request layer's state of one object; it lives as long as its owner.
struct HTTPState {
    std::shared_ptr<net::OperationQueue> httpOperationQueue;
    net::CompletionQueue httpCompletionQueue;
    std::shared_ptr<net::CompletionGroup> httpCompletionGroup;
    std::shared_ptr<net::HTTPRequestEncoder> httpRequestSerializer;
    std::shared_ptr<net::HTTPRequestEncoder> httpRequestJsonSerializer;
    std::shared_ptr<net::JSONResponseDecoder> httpResponseSerializer;
};

using HTTPOperation = std::shared_ptr<net::HTTPRequestOperation>;
// (request operation, decoded answer).
using HTTPSuccess = std::function<void(const HTTPOperation& operation, const nlohmann::json& answer)>;
// (request operation, or none when the request could not be built; error).
using HTTPFailure = std::function<void(const HTTPOperation& operation, const net::Error& error)>;
// Appends parts to a multipart form under construction.
using HTTPBodyPart = std::function<void(net::MultipartForm& form)>;

// GET with the parameters in the query.
HTTPOperation GET(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag, bool HTTPS,
                  HTTPSuccess success, HTTPFailure failure);
// POST with request type "Json"; the body is form-encoded all the same.
HTTPOperation POST(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag, bool HTTPS,
                   HTTPSuccess success, HTTPFailure failure);
// POST with request type "Dictionary", form-encoded body.
HTTPOperation POSTDictionary(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag,
                             bool HTTPS, HTTPSuccess success, HTTPFailure failure);
// Multipart POSTs with request type "Dictionary".
HTTPOperation POST(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag,
                   HTTPBodyPart bodyPart, HTTPSuccess success, HTTPFailure failure);
HTTPOperation POSTDictionary(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag,
                             HTTPBodyPart bodyPart, HTTPSuccess success, HTTPFailure failure);

// The general sends: form encoder.
HTTPOperation HTTP(HTTPState& self, const std::string& url, const nlohmann::json& params,
                   const std::string& method, long tag, bool HTTPS, HTTPSuccess success, HTTPFailure failure);
// Form encoder for either request type ("Dictionary" or any other text).
HTTPOperation HTTP(HTTPState& self, const std::string& url, const nlohmann::json& params,
                   const std::string& method, long tag, bool HTTPS, const std::string& requestType,
                   HTTPSuccess success, HTTPFailure failure);
// Multipart form: built by the form encoder for "Dictionary", by the JSON
// encoder otherwise.
HTTPOperation HTTP(HTTPState& self, const std::string& url, const nlohmann::json& params,
                   const std::string& method, long tag, const std::string& requestType, HTTPBodyPart bodyPart,
                   HTTPSuccess success, HTTPFailure failure);

// A configured request operation for `request`, not yet queued: the state's
// JSON decoder, completion queue and group, the standard trust policy
// (whatever `HTTPS` says), the tag in its user information, the request
// logged, and callbacks that log the answer before calling the caller's.
HTTPOperation httpHandleRequest(HTTPState& self, const net::URLRequest& request, long tag, bool HTTPS,
                                HTTPSuccess success, HTTPFailure failure);

// Cancel the state's queued operations tagged `tag` (operations without a tag
// are left alone), or all of them. Nothing when no request was ever sent.
void cancelHttpRequest(HTTPState& self, long tag);
void cancelAllHttpReqeust(HTTPState& self);

// Made on first use with the layer's settings, then the stored one. The two
// request-encoder accessors set "Connection: keep-alive" on every fetch.
std::shared_ptr<net::OperationQueue> avaliableHttpOperationQueue(HTTPState& self);
std::shared_ptr<net::HTTPRequestEncoder> avaliableHttpRequestSerializer(HTTPState& self);
std::shared_ptr<net::HTTPRequestEncoder> avaliableHttpRequestJsonSerializer(HTTPState& self);
std::shared_ptr<net::JSONResponseDecoder> avaliableHttpResponseSerializer(HTTPState& self);
