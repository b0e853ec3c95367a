// Checks an HTTP answer and decodes its body as JSON for the HTTP client.
//
// An answer is accepted when its status is within 200-299 and its content type
// (the MIME type of its Content-Type field) is one of the acceptable types;
// then its body must be JSON text in UTF-8. Failures, in the URL-error domain
// with the failing URL:
// - a status outside 200-299: URLErrorBadServerResponse, "Request failed:
//   <status text> (<status>)";
// - another or no content type: URLErrorCannotDecodeContentData, "Request
//   failed: unacceptable content-type: <type>";
// - a body that is not JSON (an empty one included), or a top-level value
//   that is neither object nor list while fragments are not allowed:
//   URLErrorCannotParseResponse, "The data couldn’t be read because it isn’t
//   in the correct format.".
#pragma once

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/Error.h"
#include "platform/net/URLResponse.h"

namespace net {

// URL-error codes of decoding failures (beside those of Error.h).
inline constexpr int URLErrorCannotDecodeContentData = -1016;
inline constexpr int URLErrorCannotParseResponse = -1017;

// A decoded answer or the reason it failed (the error is set on failure).
struct DecodedAnswer {
    nlohmann::json object;
    std::optional<Error> error;
};

class JSONResponseDecoder {
public:
    // How the body is read. The decoded value is always a fresh, changeable
    // value, so the two "mutable" options change nothing here and are kept
    // for callers that read them back; allowFragments lets a top-level value
    // that is not an object or a list (a number, a text) through.
    struct ReadingOptions {
        bool mutableContainers = false;
        bool mutableLeaves = false;
        bool allowFragments = false;
    };

    JSONResponseDecoder();

    // The text encoding of answers; only "utf-8" (any case) can be decoded,
    // any other makes every answer fail as undecodable. Default "utf-8".
    const std::string& stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(std::string name) { stringEncoding_ = std::move(name); }

    // Remove, at every depth, the keys of objects whose value is null.
    bool removesKeysWithNullValues() const { return removesKeysWithNullValues_; }
    void setRemovesKeysWithNullValues(bool remove) { removesKeysWithNullValues_ = remove; }

    const ReadingOptions& readingOptions() const { return readingOptions_; }
    void setReadingOptions(ReadingOptions options) { readingOptions_ = options; }

    // Default: "application/json", "text/json", "text/javascript".
    const std::set<std::string>& acceptableContentTypes() const { return acceptableContentTypes_; }
    void setAcceptableContentTypes(std::set<std::string> types) { acceptableContentTypes_ = std::move(types); }

    DecodedAnswer decode(const URLResponse& response, const std::string& data) const;

private:
    std::string stringEncoding_ = "utf-8";
    bool removesKeysWithNullValues_ = false;
    ReadingOptions readingOptions_;
    std::set<std::string> acceptableContentTypes_;
};

}  // namespace net
