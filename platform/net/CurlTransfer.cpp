#include "platform/net/CurlTransfer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace net {

namespace {

// Hosts that are always reached directly, never through a proxy named in the
// environment (http_proxy and the like): this machine's loopback addresses and
// every name under ".localhost" (the portal's own hosts). The address comes
// first: libcurl matches an address against every entry before it.
constexpr std::string_view DirectHosts = "127.0.0.1,localhost,::1,.localhost";

// The no-proxy list for a transfer: the direct hosts, and after them the list
// configured in the environment (no_proxy, else NO_PROXY), which setting
// CURLOPT_NOPROXY would otherwise override. "*" alone means no host uses a proxy.
// The environment is read for every transfer (it may change); the list is
// made again only when what it says has changed.
const std::string& noProxyList() {
    thread_local std::string seen;
    thread_local std::string list(DirectHosts);
    const char* configured = std::getenv("no_proxy");
    if (!configured) configured = std::getenv("NO_PROXY");
    const std::string_view now = configured ? configured : "";
    if (now != seen) {
        seen = now;
        if (now.empty()) list = DirectHosts;
        else if (now == "*") list = "*";
        else list = std::string(DirectHosts) + "," + seen;
    }
    return list;
}

// "Accept-Encoding: " with every content coding this libcurl can undo, the
// line libcurl itself would send for an empty CURLOPT_ACCEPT_ENCODING.
const std::string& acceptEncodingLine() {
    static const std::string line = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        std::string codings = "deflate, gzip";
        if (info->features & CURL_VERSION_BROTLI) codings += ", br";
        if (info->features & CURL_VERSION_ZSTD) codings += ", zstd";
        return "Accept-Encoding: " + codings;
    }();
    return line;
}

// Whether `host` lies under the reserved top-level domain "invalid", whose
// names never resolve (RFC 6761).
bool isUnderInvalid(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host.ends_with('.')) host.pop_back();
    return host == "invalid" || host.ends_with(".invalid");
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Made once for each distinct set of header fields and shared by every
// transfer that sends the same ones: libcurl only reads the list.
class CurlTransfer::HeaderList {
public:
    explicit HeaderList(const HeaderFields& fields) : fields_(fields) {
        for (const auto& [name, value] : fields.all()) {
            // A line break in a field would start a field of its own on the wire.
            if ((name + value).find_first_of("\r\n") != std::string::npos || name.empty()) continue;
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            lines_ = curl_slist_append(lines_, line.c_str());
        }
        // Send the body at once instead of waiting for "100 Continue".
        if (!fields.value("Expect")) lines_ = curl_slist_append(lines_, "Expect:");
        // The codings on offer, written once here instead of by libcurl for every
        // request (libcurl leaves out its own line when the request has one).
        if (!fields.value("Accept-Encoding")) lines_ = curl_slist_append(lines_, acceptEncodingLine().c_str());
    }
    ~HeaderList() { curl_slist_free_all(lines_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    curl_slist* lines() const { return lines_; }

    // The list for `fields`: one of the last few made on this thread when
    // one was made for the same fields, else a new one.
    static std::shared_ptr<const HeaderList> forFields(const HeaderFields& fields) {
        thread_local std::vector<std::shared_ptr<const HeaderList>> recent;  // most recently used first
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if ((*it)->fields_.all() != fields.all()) continue;
            std::rotate(recent.begin(), it, it + 1);
            return recent.front();
        }
        if (recent.size() == MaxRecent) recent.pop_back();
        recent.insert(recent.begin(), std::make_shared<const HeaderList>(fields));
        return recent.front();
    }

private:
    static constexpr std::size_t MaxRecent = 8;
    HeaderFields fields_;
    curl_slist* lines_ = nullptr;
};

struct CurlTransfer::PooledHandle {
    CURL* easy = nullptr;
    CurlTransfer* transfer = nullptr;  // the transfer using the handle; none while it waits
    char errorText[CURL_ERROR_SIZE] = {};
    // What the transfers before set on the handle: a transfer sets these
    // options only where its own differ, so that none of them stays from an
    // earlier transfer.
    std::string url;
    std::string noProxy;
    std::shared_ptr<const HeaderList> headers;  // kept while the handle points at its lines
    long timeoutMilliseconds = 0;
    std::optional<curl_off_t> maximumFileSize;
    enum class Method { Get, Head, Body } method = Method::Get;
    std::string customRequest;  // empty: libcurl's own request line for the method
};

namespace {

// Easy handles let go by finished transfers, kept for the next ones: a handle
// keeps the options every transfer sets alike, and making one costs more than
// the transfer's own options.
class HandlePool {
public:
    using PooledHandle = CurlTransfer::PooledHandle;

    static HandlePool& shared() {
        static HandlePool* pool = new HandlePool();  // lives until the process ends
        return *pool;
    }

    // A handle with the options that every transfer sets alike.
    PooledHandle* take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                PooledHandle* handle = idle_.back();
                idle_.pop_back();
                return handle;
            }
        }
        auto* handle = new PooledHandle();
        CURL* easy = handle->easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Only the web's own protocols, also after a redirect: a redirect must
        // not make the loader read a local file or speak another protocol.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &CurlTransfer::onResolverStart);
        // Offer every content coding libcurl can undo; the body arrives decoded.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
        // The callbacks find the transfer through the handle's record.
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, handle);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, handle);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, handle);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle->errorText);
        return handle;
    }

    // Takes back a handle that no multi handle holds any more.
    void give(PooledHandle* handle) {
        handle->transfer = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (idle_.size() < MaxIdle) {
                idle_.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle->easy);
        delete handle;
    }

private:
    static constexpr std::size_t MaxIdle = 64;
    std::mutex mutex_;
    std::vector<PooledHandle*> idle_;
};

}  // namespace

void CurlTransfer::initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long CurlTransfer::timeoutMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    double milliseconds = std::ceil(seconds * 1000);
    if (milliseconds >= static_cast<double>(MaxTimeoutMilliseconds)) return MaxTimeoutMilliseconds;
    return static_cast<long>(milliseconds);
}

CurlTransfer::CurlTransfer(const URLRequest& request) : request_(request) {
    initialiseLibrary();
    handle_ = HandlePool::shared().take();
    handle_->transfer = this;
    handle_->errorText[0] = '\0';
    CURL* easy = handle_->easy;
    // libcurl starts again from this URL, also when the handle's last
    // transfer followed a redirect.
    if (handle_->url != request_.url().absoluteString()) {
        handle_->url = request_.url().absoluteString();
        curl_easy_setopt(easy, CURLOPT_URL, handle_->url.c_str());
    }
    if (const std::string& noProxy = noProxyList(); handle_->noProxy != noProxy) {
        handle_->noProxy = noProxy;
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    }
    setTimeoutMilliseconds(0);
    // An answer that announces a longer body fails before its body is read;
    // one that does not is stopped in onBody. A HEAD answer announces the
    // length of a body it does not send.
    const std::string& method = request_.method();
    const curl_off_t announcedLimit =
        method == "HEAD" ? 0 : static_cast<curl_off_t>(request_.maximumResponseLength());
    if (handle_->maximumFileSize != announcedLimit) {
        handle_->maximumFileSize = announcedLimit;
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, announcedLimit);
    }

    using Method = PooledHandle::Method;
    const Method kind = method == "HEAD" ? Method::Head : method == "GET" ? Method::Get : Method::Body;
    if (handle_->method != kind) {
        // Back to a plain GET, as on a new handle, then to this method.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (kind == Method::Head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        handle_->method = kind;
    }
    if (kind == Method::Body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body().size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body().data());
    }
    const std::string_view customRequest = kind == Method::Body && method != "POST" ? method : std::string_view();
    if (handle_->customRequest != customRequest) {
        handle_->customRequest = customRequest;
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                         customRequest.empty() ? nullptr : handle_->customRequest.c_str());
    }

    if (auto headers = HeaderList::forFields(request_.headerFields()); handle_->headers != headers) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->lines());
        handle_->headers = std::move(headers);
    }
}

CurlTransfer::~CurlTransfer() {
    HandlePool::shared().give(handle_);
}

CURL* CurlTransfer::handle() const {
    return handle_->easy;
}

void CurlTransfer::setTimeoutMilliseconds(long milliseconds) {
    if (handle_->timeoutMilliseconds == milliseconds) return;
    handle_->timeoutMilliseconds = milliseconds;
    curl_easy_setopt(handle_->easy, CURLOPT_TIMEOUT_MS, milliseconds);
}

int CurlTransfer::onResolverStart(void*, void*, void* self) {
    // libcurl is about to look up a host of this transfer (the request's, or a
    // redirect's). A name under "invalid" fails at once, as libcurl's own
    // "could not resolve host", without waiting on a name server that may
    // never answer.
    auto* handle = static_cast<PooledHandle*>(self);
    char* current = nullptr;
    curl_easy_getinfo(handle->easy, CURLINFO_EFFECTIVE_URL, &current);
    std::optional<URL> url = current ? URL::parse(current) : std::nullopt;
    return url && url->host() && isUnderInvalid(*url->host()) ? 1 : 0;
}

size_t CurlTransfer::onHeader(char* bytes, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<PooledHandle*>(self)->transfer;
    transfer->headerLine(std::string_view(bytes, size * count));
    if (transfer->onProgress_) transfer->onProgress_();
    return size * count;
}

size_t CurlTransfer::onBody(char* bytes, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<PooledHandle*>(self)->transfer;
    // libcurl hands over the body decoded, a block of at most 16 KiB at a
    // time (its inflate, brotli and zstd decoders included), so counting here
    // bounds what an inflating answer can grow to. Taking less than offered
    // makes libcurl stop the transfer.
    if (size * count > transfer->request_.maximumResponseLength() - transfer->received_) {
        transfer->tooLarge_ = true;
        return 0;
    }
    transfer->received_ += size * count;
    transfer->data_.append(bytes, size * count);
    if (transfer->onProgress_) transfer->onProgress_();
    return size * count;
}

void CurlTransfer::headerLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after an interim answer or a redirect).
        fields_ = HeaderFields();
        fields_.reserve(8);  // an answer's head has a few fields
        headReady_ = false;
        auto space = line.find(' ');
        status_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return;
    }
    if (HeaderFields::trimmed(line).empty()) {  // the blank line ending a head
        bool interim = status_ >= 100 && status_ < 200;
        bool followed = isRedirect(status_) && fields_.value("Location");
        if (!interim && !followed) headReady_ = true;
        return;
    }
    fields_.addLine(line);
}

URLResponse CurlTransfer::takeResponse() {
    char* effective = nullptr;
    curl_easy_getinfo(handle_->easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::optional<URL> url;
    // Without a redirect the answer's URL is the request's, already parsed.
    if (effective && request_.url().absoluteString() != effective) url = URL::parse(effective);
    long status = 0;
    curl_easy_getinfo(handle_->easy, CURLINFO_RESPONSE_CODE, &status);
    return URLResponse(url.value_or(request_.url()), static_cast<int>(status), std::move(fields_));
}

std::string CurlTransfer::takeData() {
    std::string taken;
    taken.swap(data_);
    return taken;
}

Error CurlTransfer::errorFor(CURLcode result) const {
    int code = URLErrorUnknown;
    if (tooLarge_) result = CURLE_FILESIZE_EXCEEDED;  // onBody refused the body
    switch (result) {
        case CURLE_FILESIZE_EXCEEDED: code = URLErrorDataLengthExceedsMaximum; break;
        case CURLE_OPERATION_TIMEDOUT: code = URLErrorTimedOut; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: code = URLErrorCannotFindHost; break;
        case CURLE_COULDNT_CONNECT: code = URLErrorCannotConnectToHost; break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING: code = URLErrorNetworkConnectionLost; break;
        case CURLE_URL_MALFORMAT: code = URLErrorBadURL; break;
        case CURLE_UNSUPPORTED_PROTOCOL: code = URLErrorUnsupportedURL; break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: code = URLErrorBadServerResponse; break;
        case CURLE_TOO_MANY_REDIRECTS: code = URLErrorHTTPTooManyRedirects; break;
        // The TLS handshake failed, the server demanded a client certificate
        // (this loader has none), or the trusted certificates could not be read.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_SSL_CACERT_BADFILE: code = URLErrorSecureConnectionFailed; break;
        // The server's certificate did not verify (untrusted, expired, or for
        // another name): libcurl does not tell these apart.
        case CURLE_PEER_FAILED_VERIFICATION: code = URLErrorServerCertificateUntrusted; break;
        case CURLE_ABORTED_BY_CALLBACK: code = URLErrorCancelled; break;
        default: break;
    }
    const char* errorText = handle_->errorText;
    std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result));
    return Error::urlError(code, request_.url().absoluteString(), detail);
}

}  // namespace net
