/*
 * Turns a url, parameters and a tag into a logged, queued request operation. The GET and POST
 * functions choose a method and a request type and forward to an HTTP overload, which has an
 * encoder build the request and passes the result to send. There a failed encoding ends in the
 * failure callback, while a good request is configured by httpHandleRequest and then queued. The
 * queue, encoders and decoder live in the caller's HTTPState, are created on first use and are
 * shared by its later requests. The tag written into each operation's user information is what
 * cancelHttpRequest looks for.
 */
#include "host/NSObject+HTTP.h"

#include <cstdio>

#include "host/NSError+HTTP.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/net/TrustPolicy.h"
#include "platform/ui/Application.h"

namespace {

const std::string Stars = "******************************";
// Encoders' time-out: ten thousand seconds.
constexpr double EncoderTimeout = 10000.0;
// Header fields that carry credentials; the log shows a mask in place of their values.
constexpr const char* CredentialFields[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"};
constexpr const char* Mask = "******";

void log(const std::string& line) { foundation::systemLog(line); }

std::string startMarker(long tag) { return Stars + "请求开始(" + std::to_string(tag) + ")" + Stars; }
std::string endMarker(long tag) { return Stars + "请求完成(" + std::to_string(tag) + ")" + Stars + "\n\n\n"; }

// Gathers the fields into a JSON object and prints it on one line for the log. Masking happens
// while copying, so a credential's value never enters the printed object.
std::string printed(const net::HeaderFields& fields) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : fields.all()) {
        bool credential = false;
        for (const char* field : CredentialFields) {
            // A one-field HeaderFields does the comparison, so names match by the header
            // container's own rules and not by plain string equality.
            if (net::HeaderFields{{field, ""}}.value(name)) credential = true;
        }
        object[name] = credential ? Mask : value;
    }
    // The replace handler substitutes bytes that are not valid UTF-8; with the default strict
    // handler dump would throw, and logging a header could break the request.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An empty body and one that cannot be percent-decoded both appear as "(null)" in the log.
std::string bodyText(const std::string& body) {
    if (body.empty()) return "(null)";
    auto text = foundation::TextEncoding::percentDecode(body);
    return text ? *text : "(null)";
}

void setIndicator(bool visible) { ui::Application::shared().setNetworkActivityIndicatorVisible(visible); }

// Shared end of both completion callbacks: hides the indicator, then logs the headers, the body,
// the error if there is one, the time taken and the end marker. A request may fail before any
// response exists, hence the "(null)" fallbacks.
void logAnswer(const HTTPOperation& operation, const std::optional<net::Error>& error, double startTime, long tag) {
    setIndicator(false);
    const auto& response = operation->response();
    log("响应头信息:" + (response ? printed(response->headerFields()) : std::string("(null)")));
    log("响应内容:" + operation->responseString().value_or("(null)"));
    if (error) log("响应错误:" + error->localizedDescription());
    char elapsed[64];
    // The start was taken before the operation was queued, so the time includes waiting in the
    // queue. A start of 10.0 and an end of 12.5 log 2.500000.
    std::snprintf(elapsed, sizeof elapsed, "%f", foundation::RunLoop::main().now() - startTime);
    log(std::string("请求用时:") + elapsed);
    log(endMarker(tag));
}

// Common last step of the HTTP overloads. When encoding failed, httpHandleRequest is not reached,
// so both log markers are written here and the failure callback runs with code -1 before this
// function returns; a caller cannot count on having the return value by then.
HTTPOperation send(HTTPState& self, const net::EncodedRequest& encoded, long tag, bool HTTPS, HTTPSuccess success,
                   HTTPFailure failure) {
    if (!encoded.request) {
        log(startMarker(tag));
        log("请求出错:" + (encoded.error ? encoded.error->localizedDescription() : std::string("(null)")));
        log(endMarker(tag));
        if (failure) failure(nullptr, reqeustError(-1, std::string("请求失败")));
        return nullptr;
    }
    // Configuration must be finished before the operation is queued: once in the queue it may
    // start, and it needs its tag, decoder and callbacks by then.
    auto operation = httpHandleRequest(self, *encoded.request, tag, HTTPS, std::move(success), std::move(failure));
    avaliableHttpOperationQueue(self)->addOperation(operation);
    return operation;
}

}  // namespace

HTTPOperation GET(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag, bool HTTPS,
                  HTTPSuccess success, HTTPFailure failure) {
    return HTTP(self, url, params, "GET", tag, HTTPS, std::move(success), std::move(failure));
}

HTTPOperation POST(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag, bool HTTPS,
                   HTTPSuccess success, HTTPFailure failure) {
    return HTTP(self, url, params, "POST", tag, HTTPS, std::string("Json"), std::move(success), std::move(failure));
}

HTTPOperation POSTDictionary(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag,
                             bool HTTPS, HTTPSuccess success, HTTPFailure failure) {
    return HTTP(self, url, params, "POST", tag, true, std::string("Dictionary"), std::move(success),
                std::move(failure));
}

// The sixth argument separates the two nine-argument HTTP overloads: a std::string there selects
// the multipart one, a bool the plain one.
HTTPOperation POST(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag,
                   HTTPBodyPart bodyPart, HTTPSuccess success, HTTPFailure failure) {
    return HTTP(self, url, params, "POST", tag, std::string("Dictionary"), std::move(bodyPart), std::move(success),
                std::move(failure));
}

HTTPOperation POSTDictionary(HTTPState& self, const std::string& url, const nlohmann::json& params, long tag,
                             HTTPBodyPart bodyPart, HTTPSuccess success, HTTPFailure failure) {
    return HTTP(self, url, params, "POST", tag, std::string("Dictionary"), std::move(bodyPart), std::move(success),
                std::move(failure));
}

HTTPOperation HTTP(HTTPState& self, const std::string& url, const nlohmann::json& params,
                   const std::string& method, long tag, bool HTTPS, HTTPSuccess success, HTTPFailure failure) {
    auto encoded = avaliableHttpRequestSerializer(self)->requestWithMethod(method, url, params);
    return send(self, encoded, tag, HTTPS, std::move(success), std::move(failure));
}

HTTPOperation HTTP(HTTPState& self, const std::string& url, const nlohmann::json& params,
                   const std::string& method, long tag, bool HTTPS, const std::string& requestType,
                   HTTPSuccess success, HTTPFailure failure) {
    // Both request types go out form-encoded: "Dictionary" and any other text
    // take the form encoder alike.
    auto encoder = avaliableHttpRequestSerializer(self);
    auto encoded = encoder->requestWithMethod(method, url, params);
    return send(self, encoded, tag, HTTPS, std::move(success), std::move(failure));
}

// Multipart send: the encoder combines the parameters with the parts that bodyPart appends.
HTTPOperation HTTP(HTTPState& self, const std::string& url, const nlohmann::json& params,
                   const std::string& method, long tag, const std::string& requestType, HTTPBodyPart bodyPart,
                   HTTPSuccess success, HTTPFailure failure) {
    // The comparison is exact and case-sensitive, so "dictionary" would take the JSON encoder. The
    // multipart wrappers above pass "Dictionary" and so use the form encoder.
    auto encoder = requestType == "Dictionary" ? avaliableHttpRequestSerializer(self)
                                               : avaliableHttpRequestJsonSerializer(self);
    auto encoded = encoder->multipartFormRequest(method, url, params, bodyPart);
    return send(self, encoded, tag, true, std::move(success), std::move(failure));
}

// Prepares the operation and logs the request, but leaves queuing to the caller. The indicator is
// switched on here and off again in logAnswer, so an operation that is created but never run would
// leave it on.
HTTPOperation httpHandleRequest(HTTPState& self, const net::URLRequest& request, long tag, bool HTTPS,
                                HTTPSuccess success, HTTPFailure failure) {
    // The HTTPS flag relaxes nothing: every operation checks certificates with
    // the standard policy.
    auto operation = net::HTTPRequestOperation::create(request);
    // Operations of one state are given the same decoder object, so changing its settings is not
    // limited to a single request.
    operation->setResponseDecoder(avaliableHttpResponseSerializer(self));
    // Queue and group are taken from the state at this point; an owner who wants its own must set
    // them before sending.
    operation->setCompletionQueue(self.httpCompletionQueue);
    operation->setCompletionGroup(self.httpCompletionGroup);
    operation->setTrustPolicy(net::TrustPolicy::defaultPolicy());
    operation->setShouldUseCredentialStorage(true);
    // Stored as a number under the key, the form that cancelHttpRequest checks for and compares.
    operation->setUserInfo({{HTTPOperationTagKey, tag}});

    const double startTime = foundation::RunLoop::main().now();
    setIndicator(true);
    log(startMarker(tag));
    log("请求地址:" + request.url().absoluteString());
    log("请求头信息:" + printed(request.headerFields()));
    log("请求内容:" + bodyText(request.body()));

    // The callbacks capture the start time and tag by value and do not capture the state, so they
    // never reach into an HTTPState that has gone away. Logging comes first, which puts the end
    // marker ahead of whatever the caller's callback logs.
    operation->setCompletionBlock(
        [success = std::move(success), startTime, tag](const HTTPOperation& op, const nlohmann::json& answer) {
            logAnswer(op, std::nullopt, startTime, tag);
            if (success) success(op, answer);
        },
        [failure = std::move(failure), startTime, tag](const HTTPOperation& op, const net::Error& error) {
            logAnswer(op, error, startTime, tag);
            if (failure) failure(op, error);
        });
    return operation;
}

// Reads the queue member directly, because the accessor would create a queue just to find it
// empty.
void cancelHttpRequest(HTTPState& self, long tag) {
    if (!self.httpOperationQueue) return;
    for (const auto& operation : self.httpOperationQueue->operations()) {
        const auto& info = operation->userInfo();
        auto entry = info.find(HTTPOperationTagKey);
        if (entry == info.end() || !entry->is_number()) continue;
        // The loop goes on after a match, since tags need not be unique: with operations tagged 7,
        // 8 and 7, cancelling 7 cancels two.
        if (*entry == nlohmann::json(tag)) operation->cancel();
    }
}

void cancelAllHttpReqeust(HTTPState& self) {
    if (self.httpOperationQueue) self.httpOperationQueue->cancelAllOperations();
}

// A queue that the owner has already placed in the state is used as it is; the same holds for the
// encoders and the decoder below.
std::shared_ptr<net::OperationQueue> avaliableHttpOperationQueue(HTTPState& self) {
    if (!self.httpOperationQueue) self.httpOperationQueue = std::make_shared<net::OperationQueue>();
    return self.httpOperationQueue;
}

namespace {

// Common settings of both encoders, which differ only in the format.
std::shared_ptr<net::HTTPRequestEncoder> makeEncoder(net::HTTPRequestEncoder::Format format) {
    auto encoder = std::make_shared<net::HTTPRequestEncoder>(format);
    encoder->setStringEncoding("utf-8");
    encoder->setAllowsCellularAccess(true);
    encoder->setTimeoutInterval(EncoderTimeout);
    return encoder;
}

}  // namespace

std::shared_ptr<net::HTTPRequestEncoder> avaliableHttpRequestSerializer(HTTPState& self) {
    if (!self.httpRequestSerializer) self.httpRequestSerializer = makeEncoder(net::HTTPRequestEncoder::Format::Form);
    // Set outside the creation branch, so an encoder supplied by the owner gets the header too.
    self.httpRequestSerializer->setValueForHTTPHeaderField(std::string("keep-alive"), "Connection");
    return self.httpRequestSerializer;
}

std::shared_ptr<net::HTTPRequestEncoder> avaliableHttpRequestJsonSerializer(HTTPState& self) {
    if (!self.httpRequestJsonSerializer)
        self.httpRequestJsonSerializer = makeEncoder(net::HTTPRequestEncoder::Format::Json);
    self.httpRequestJsonSerializer->setValueForHTTPHeaderField(std::string("keep-alive"), "Connection");
    return self.httpRequestJsonSerializer;
}

// The settings below apply only to a decoder made here; one supplied by the owner is returned
// untouched.
std::shared_ptr<net::JSONResponseDecoder> avaliableHttpResponseSerializer(HTTPState& self) {
    if (!self.httpResponseSerializer) {
        auto decoder = std::make_shared<net::JSONResponseDecoder>();
        decoder->setStringEncoding("utf-8");
        // Keys with null values are dropped from the answer, so a success callback should test
        // whether a key is present and not whether it is null.
        decoder->setRemovesKeysWithNullValues(true);
        // allowFragments admits an answer whose top level is a bare value, such as 42, and not an
        // object or array.
        decoder->setReadingOptions({.mutableContainers = true, .mutableLeaves = true, .allowFragments = true});
        // "text/html" is listed so that JSON sent under an HTML content type is still decoded.
        decoder->setAcceptableContentTypes({"text/html", "application/json"});
        self.httpResponseSerializer = decoder;
    }
    return self.httpResponseSerializer;
}
