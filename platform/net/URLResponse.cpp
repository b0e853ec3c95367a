#include "platform/net/URLResponse.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

URLResponse::URLResponse(URL url, int statusCode, HeaderFields headerFields)
    : url_(std::move(url)), statusCode_(statusCode), headerFields_(std::move(headerFields)) {
    if (auto length = headerFields_.value("Content-Length")) {
        std::string digits = HeaderFields::trim(*length);
        if (!digits.empty() && digits.size() < 19 &&
            std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            expectedContentLength_ = std::stoll(digits);
    }
    if (auto contentType = headerFields_.value("Content-Type")) {
        std::string_view rest(*contentType);
        auto semicolon = rest.find(';');
        std::string type = lower(HeaderFields::trim(rest.substr(0, semicolon)));
        if (!type.empty()) mimeType_ = type;
        while (semicolon != std::string_view::npos) {
            rest = rest.substr(semicolon + 1);
            semicolon = rest.find(';');
            std::string parameter = HeaderFields::trim(rest.substr(0, semicolon));
            auto equals = parameter.find('=');
            if (equals == std::string::npos || lower(HeaderFields::trim(parameter.substr(0, equals))) != "charset")
                continue;
            std::string charset = HeaderFields::trim(parameter.substr(equals + 1));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            if (!charset.empty()) textEncodingName_ = lower(charset);
        }
    }
}

}  // namespace net
