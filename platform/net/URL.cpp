#include "platform/net/URL.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "platform/foundation/TextEncoding.h"

namespace net {

namespace {

// Parsing accepts any scheme (payment return URLs use the apps' own), and never
// guesses one for text without it.
constexpr unsigned ParseFlags = CURLU_NON_SUPPORT_SCHEME;

struct HandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, HandleDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::optional<URL> URL::fromParser(void* raw, std::string text) {
    auto* handle = static_cast<CURLU*>(raw);
    auto parts = std::make_shared<Parts>();
    parts->text = std::move(text);
    parts->scheme = part(handle, CURLUPART_SCHEME).value_or("");
    parts->user = part(handle, CURLUPART_USER);
    parts->host = part(handle, CURLUPART_HOST);
    if (auto port = part(handle, CURLUPART_PORT)) parts->port = std::atoi(port->c_str());
    // A path whose escapes decode to a NUL byte cannot be decoded; keep it as written.
    auto path = part(handle, CURLUPART_PATH, CURLU_URLDECODE);
    parts->path = path ? *path : part(handle, CURLUPART_PATH).value_or("/");
    parts->query = part(handle, CURLUPART_QUERY);
    parts->fragment = part(handle, CURLUPART_FRAGMENT);
    return URL(std::move(parts));
}

std::optional<URL> URL::parse(std::string_view text) {
    Handle handle(curl_url());
    if (!handle) return std::nullopt;
    std::string copy(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), ParseFlags) != CURLUE_OK) return std::nullopt;
    return fromParser(handle.get(), std::move(copy));
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    // A reference with no scheme, authority, path or query ("" or "#x") keeps
    // this URL's path and query as they are and takes its own fragment (none
    // for ""). libcurl's resolver would drop the last path segment and the
    // query instead. Blanks and non-ASCII bytes in the fragment are escaped,
    // as for any other reference.
    if (reference.empty() || reference.front() == '#')
        return parse(absoluteString().substr(0, absoluteString().find('#')) +
                     foundation::TextEncoding::percentEscape(reference));
    Handle handle(curl_url());
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, absoluteString().c_str(), ParseFlags) != CURLUE_OK)
        return std::nullopt;
    std::string ref(reference);
    if (curl_url_set(handle.get(), CURLUPART_URL, ref.c_str(), ParseFlags) != CURLUE_OK) return std::nullopt;
    auto resolved = part(handle.get(), CURLUPART_URL);
    if (!resolved) return std::nullopt;
    // libcurl can put together an address it would not take back ("h:/%7f"
    // leaves an empty host): the result is a URL only when it parses.
    return parse(*resolved);
}

}  // namespace net
