// The head of an HTTP answer: the final URL (after redirects), the status, the
// header fields, and what the Content-Type and Content-Length fields say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/HeaderFields.h"
#include "platform/net/URL.h"

namespace net {

class URLResponse {
public:
    URLResponse(URL url, int statusCode, HeaderFields headerFields);

    const URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    // Look a field up with headerFields().value(name), in any case.
    const HeaderFields& headerFields() const { return headerFields_; }
    // The Content-Length field's value; -1 when the answer gives none.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }
    // From the Content-Type field, in lower case: "text/html; charset=UTF-8"
    // gives the MIME type "text/html" and the text encoding name "utf-8".
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }

private:
    URL url_;
    int statusCode_;
    HeaderFields headerFields_;
    std::int64_t expectedContentLength_ = -1;
    std::optional<std::string> mimeType_;
    std::optional<std::string> textEncodingName_;
};

}  // namespace net
