// A parsed URL: scheme, user, host, port, path, query and fragment, read with
// libcurl's URL parser.
//
// Only absolute URLs of the form "scheme://authority/path?query#fragment" parse
// (any scheme, so the payment apps' return URLs parse too); text that is not
// such a URL (a bare path, text with spaces, "about:blank") gives nothing. A
// relative reference is resolved against a base with resolve().
#pragma once

#include <memory>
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
    const std::string& absoluteString() const { return parts_->text; }
    // The scheme in lower case ("http", "https", "weixin").
    const std::string& scheme() const { return parts_->scheme; }
    const std::optional<std::string>& user() const { return parts_->user; }
    // The host as written ("qxsdk.localhost", "127.0.0.1", "[::1]").
    const std::optional<std::string>& host() const { return parts_->host; }
    // The port when the URL names one; absent means the scheme's default.
    std::optional<int> port() const { return parts_->port; }
    // The path with its percent escapes undone ("/" when the URL has none).
    const std::string& path() const { return parts_->path; }
    // The query without its "?", as written (escapes kept).
    const std::optional<std::string>& query() const { return parts_->query; }
    // The fragment without its "#", as written (escapes kept).
    const std::optional<std::string>& fragment() const { return parts_->fragment; }

    bool operator==(const URL& other) const { return parts_ == other.parts_ || parts_->text == other.parts_->text; }

    // Copies share the parts, which never change: a copy costs no more than
    // a reference count, and a URL moved from stays the URL it was.
    URL(const URL&) = default;
    URL& operator=(const URL&) = default;
    URL(URL&& other) noexcept : parts_(other.parts_) {}
    URL& operator=(URL&& other) noexcept {
        parts_ = other.parts_;
        return *this;
    }

private:
    struct Parts {
        std::string text;
        std::string scheme;
        std::optional<std::string> user;
        std::optional<std::string> host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    explicit URL(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}
    static std::optional<URL> fromParser(void* handle, std::string text);

    std::shared_ptr<const Parts> parts_;  // never null
};

}  // namespace net
