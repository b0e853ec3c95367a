/*
 * Sends encoded requests and hands each answer or error back to its caller. POST files a record
 * under the connection's address; the connection events look it up there, gather the bytes and
 * remove the record before a callback runs. An event whose connection has no record is ignored.
 * The shared instance sits behind a mutex, while the record and URL maps have no lock.
 */
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"

namespace {

constexpr double kTimeoutSeconds = 10.0;
constexpr const char* kPasswordMask = "******";
constexpr std::size_t kParsedURLsKept = 64;

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<NetWorkManager>& instanceSlot() {
    static std::shared_ptr<NetWorkManager> instance;
    return instance;
}

// A text as the platform prints it inside a dictionary: bare when it is a
// plain word, else quoted.
std::string printedText(const std::string& text) {
    // Empty text starts out as not plain, so it prints as a pair of quotes rather than as nothing.
    bool plain = !text.empty();
    // Read as unsigned char, every byte of a multi-byte UTF-8 character falls outside the word
    // ranges, so such text is quoted.
    for (unsigned char c : text) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '$' || c == '/' || c == ':';
        plain = plain && word;
    }
    if (plain) return text;
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash gets a backslash in front, and a line feed becomes backslash and n,
        // so one value stays on one line.
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

std::string printedFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "{\n";
    for (const auto& [name, value] : fields) out += "    " + printedText(name) + " = " + printedText(value) + ";\n";
    return out + "}";
}

std::string printedHeaders(const net::HeaderFields& headers) {
    return printedFields({headers.all().begin(), headers.all().end()});
}

// The message field ("g") of a decoded answer as the debug line shows it.
std::string answerMessage(const std::optional<nlohmann::json>& answer) {
    if (answer && answer->is_object()) {
        auto g = answer->find("g");
        // The dump uses the replace handler because the default strict one throws on invalid
        // UTF-8, and a debug line must not end the request.
        if (g != answer->end() && !g->is_null())
            return g->is_string() ? g->get<std::string>()
                                  : g->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return "(null)";
}

}  // namespace

std::shared_ptr<NetWorkManager> NetWorkManager::sharedInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_shared<NetWorkManager>();
    return slot;
}

// Drops only the slot's reference: a caller still holding the old manager keeps it alive, and the
// next sharedInstance call makes a new one.
void NetWorkManager::distroyInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot().reset();
}

std::string NetWorkManager::describeParameters(const nlohmann::json& parameters,
                                               const std::set<std::string>& masked) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (parameters.is_object()) {
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            std::string value;
            // The mask has a fixed length, so the log does not show how long the value was.
            if (masked.count(it.key())) value = kPasswordMask;
            else if (it->is_string()) value = it->get<std::string>();
            else value = it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            fields.emplace_back(it.key(), std::move(value));
        }
    }
    return printedFields(fields);
}

std::string NetWorkManager::describeError(const net::Error& error) {
    std::string text = "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" +
                       error.localizedDescription() + "\" UserInfo={";
    if (error.failingURL()) text += "NSErrorFailingURLStringKey=" + *error.failingURL() + ", ";
    return text + "NSLocalizedDescription=" + error.localizedDescription() + "}";
}

std::string NetWorkManager::relaceurlString(const std::string& urlString) const {
    auto identifier = foundation::Bundle::main()->bundleIdentifier();
    if (!identifier) return urlString;
    std::string word;
    for (char c : *identifier)
        if (c != '.') word.push_back(c);
    static const std::string kHostWord = "qxsdk";
    std::string out;
    std::size_t from = 0;
    // The search resumes behind each match in the source text, so inserted text is not searched
    // again. With identifier "com.demo.app", "a.qxsdk.b" matches at 2, adds "a." and "comdemoapp",
    // then goes on from 7 and ends with ".b".
    for (std::size_t at; (at = urlString.find(kHostWord, from)) != std::string::npos; from = at + kHostWord.size())
        out += urlString.substr(from, at - from) + word;
    return out + urlString.substr(from);
}

void NetWorkManager::POST(const std::string& urlString, const nlohmann::json& parameters, SuccessBlock success,
                          FailureBlock failure, const std::set<std::string>& passwordFields) {
    Record record;
    record.setSuccessBlock(std::move(success));
    record.setFailureBlock(std::move(failure));

    QX_DEBUG("请求参数 : " + describeParameters(parameters, passwordFields));

    auto body = DecodeGzipBase64::codingJSON(parameters);
    const std::string address = relaceurlString(urlString);
    auto url = parsedURL(address);
    if (!url) {
        // Not a URL: the request fails as a connection would, later on the
        // main loop.
        std::weak_ptr<NetWorkManager> weak = weak_from_this();
        // Posting keeps the failure callback from running inside POST. The weak pointer does not
        // prolong the manager's life: if it is gone by then, neither callback runs. This record
        // never enters records_, so requestsInFlight does not count it.
        foundation::RunLoop::main().post([weak, record, address] {
            if (auto self = weak.lock()) self->fail(record, net::Error::urlError(net::URLErrorBadURL, address));
        });
        return;
    }

    net::URLRequest request(*url, net::URLRequest::CachePolicy::IgnoreLocalCache, kTimeoutSeconds);
    request.setMethod("POST");
    request.setHeaderField("Content-Type", "text/html");
    // When encoding gave nothing, the request still goes out, with an empty body.
    request.setBody(body ? foundation::toString(*body) : std::string());

    auto connection = std::make_shared<net::URLConnection>(std::move(request), weak_from_this());
    record.connection_ = connection;
    // The record owns the connection whose address is its key, so the address cannot be reused by
    // another connection while the entry exists.
    records_.emplace(connection.get(), std::move(record));
}

std::optional<net::URL> NetWorkManager::parsedURL(const std::string& address) {
    // The SDK posts to a handful of addresses: each is parsed once.
    auto known = parsedURLs_.find(address);
    // A failed parse is remembered too, so a bad address is not parsed again.
    if (known != parsedURLs_.end()) return known->second;
    auto url = net::URL::parse(address);
    // At 64 entries the whole map is emptied before the new one goes in, which bounds its size;
    // callers hold copies, so nothing they use is lost.
    if (parsedURLs_.size() >= kParsedURLsKept) parsedURLs_.clear();
    parsedURLs_.emplace(address, url);
    return url;
}

void NetWorkManager::didReceiveResponse(net::URLConnection& connection, const net::URLResponse& response) {
    if (!records_.count(&connection)) return;
    QX_DEBUG("*********************请求开始*********************");
    QX_DEBUG("请求信息: " + printedHeaders(connection.request().headerFields()));
    QX_DEBUG("响应信息: { URL: " + response.url().absoluteString() + " } { Status Code: " +
             std::to_string(response.statusCode()) + ", Headers " + printedHeaders(response.headerFields()) +
             " }");
}

void NetWorkManager::didReceiveData(net::URLConnection& connection, const std::string& data) {
    auto it = records_.find(&connection);
    // The pieces are only joined here, since the gzip body is decoded as a whole once loading
    // finishes.
    if (it != records_.end()) it->second.data_ += data;
}

void NetWorkManager::didFinishLoading(net::URLConnection& connection) {
    auto it = records_.find(&connection);
    if (it == records_.end()) return;
    // The record leaves the map before the callback runs, so the callback may start another
    // request, and a repeated event finds nothing. The local record also keeps the connection
    // alive until this method returns.
    Record record = std::move(it->second);
    records_.erase(it);

    auto answer = DecodeGzipBase64::decodingJSON(foundation::toBytes(record.data_));
    QX_DEBUG("______" + answerMessage(answer));
    // An answer that did not decode also arrives here, as an empty optional. The test is needed
    // because calling an empty std::function throws.
    if (record.successBlock_) record.successBlock_(answer);
}

void NetWorkManager::didFailWithError(net::URLConnection& connection, const net::Error& error) {
    auto it = records_.find(&connection);
    if (it == records_.end()) return;
    Record record = std::move(it->second);
    records_.erase(it);
    fail(std::move(record), error);
}

// Shared end of both failure paths, the unparsable address and the connection error. It takes the
// record by value, so the callback stays valid whatever happens to the map meanwhile.
void NetWorkManager::fail(Record record, const net::Error& error) {
    QX_DEBUG("***********************请求失败**************");
    QX_DEBUG("失败信息: " + describeError(error));
    if (record.failureBlock_) record.failureBlock_(error);
}
