// A parsed URL: scheme, user, host, port, path, query and fragment, read with
// libcurl's URL parser.
//
// Only absolute URLs of the form "scheme://authority/path?query#fragment" parse
// (any scheme, so the payment apps' return URLs parse too); text that is not
// such a URL (a bare path, text with spaces, "about:blank") gives nothing. A
// relative reference is resolved against a base with resolve().
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

class URL {
public:
    // Parse absolute URL text. The URL keeps the text as given as its
    // absoluteString(); nothing when the text is not a URL.
    static std::optional<URL> parse(std::string_view text);

    // Resolve a reference ("../a?b", "/x", "//host/y", "?q", "#f", "", or an
    // absolute URL) against this URL, as a browser resolves a link on a page at
    // this address: "#f" is this URL as written with the fragment "f" instead of
    // its own, "" is this URL without its fragment. Nothing when the result is
    // not a URL.
    std::optional<URL> resolve(std::string_view reference) const;

    // The full text of the URL.
    const std::string& absoluteString() const { return text_; }
    // The scheme in lower case ("http", "https", "weixin").
    const std::string& scheme() const { return scheme_; }
    const std::optional<std::string>& user() const { return user_; }
    // The host as written ("qxsdk.localhost", "127.0.0.1", "[::1]").
    const std::optional<std::string>& host() const { return host_; }
    // The port when the URL names one; absent means the scheme's default.
    std::optional<int> port() const { return port_; }
    // The path with its percent escapes undone ("/" when the URL has none).
    const std::string& path() const { return path_; }
    // The query without its "?", as written (escapes kept).
    const std::optional<std::string>& query() const { return query_; }
    // The fragment without its "#", as written (escapes kept).
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL() = default;
    static std::optional<URL> fromParser(void* handle, std::string text);

    std::string text_;
    std::string scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace net
