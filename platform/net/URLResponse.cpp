#include "platform/net/URLResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace net {

namespace {

std::string lower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

}  // namespace

URLResponse::URLResponse(URL url, int statusCode, HeaderFields headerFields)
    : url_(std::move(url)), statusCode_(statusCode), headerFields_(std::move(headerFields)) {
    if (auto length = headerFields_.valueView("Content-Length")) {
        std::string_view digits = HeaderFields::trimmed(*length);
        if (!digits.empty() && digits.size() < 19 &&
            std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            std::from_chars(digits.data(), digits.data() + digits.size(), expectedContentLength_);
    }
    if (auto contentType = headerFields_.valueView("Content-Type")) {
        std::string_view rest = *contentType;
        auto semicolon = rest.find(';');
        std::string_view type = HeaderFields::trimmed(rest.substr(0, semicolon));
        if (!type.empty()) mimeType_ = lower(type);
        while (semicolon != std::string_view::npos) {
            rest = rest.substr(semicolon + 1);
            semicolon = rest.find(';');
            std::string_view parameter = HeaderFields::trimmed(rest.substr(0, semicolon));
            auto equals = parameter.find('=');
            if (equals == std::string_view::npos || lower(HeaderFields::trimmed(parameter.substr(0, equals))) != "charset")
                continue;
            std::string_view charset = HeaderFields::trimmed(parameter.substr(equals + 1));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            if (!charset.empty()) textEncodingName_ = lower(charset);
        }
    }
}

}  // namespace net
