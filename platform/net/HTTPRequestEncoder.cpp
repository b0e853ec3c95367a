/*
 * Turns a method, a URL text and JSON parameters into a URLRequest, or into an error when a step
 * fails. Both request builders parse the URL and run checkCommon first, then flatten the
 * parameters into an ordered list of name/value pairs. That list becomes a query, a form body or
 * multipart parts; a JSON body skips it and is dumped straight from the parameters. The builders
 * are const, so one encoder's settings and header fields serve any number of requests.
 */
#include "platform/net/HTTPRequestEncoder.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/foundation/TextEncoding.h"

namespace net {

namespace {

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Accepts "utf8" as well as "utf-8", in any case. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
bool isUtf8Name(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

// The comparison is exact, so only these upper-case spellings put the parameters in the query; any
// other text takes the body path.
bool queryMethod(const std::string& method) { return method == "GET" || method == "HEAD" || method == "DELETE"; }

// Flatten one value under `key` into name/value pairs (nothing as the value:
// a bare key). False when a text is not UTF-8.
bool flatten(const std::string& key, const nlohmann::json& value, Pairs& out) {
    // Nested keys grow on the way down: {"a":{"b":[1,2]}} passes "a", "a[b]" and "a[b][]", and
    // yields the pairs a[b][]=1 and a[b][]=2. An empty object or list yields no pair at all.
    if (value.is_object()) {
        for (const auto& [sub, inner] : value.items()) {
            if (!flatten(key + "[" + sub + "]", inner, out)) return false;
        }
    } else if (value.is_array()) {
        for (const auto& inner : value) {
            if (!flatten(key + "[]", inner, out)) return false;
        }
    } else if (value.is_null()) {
        out.emplace_back(key, std::nullopt);
    } else if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!foundation::TextEncoding::isValidUtf8(text)) return false;
        out.emplace_back(key, text);
    } else if (value.is_boolean()) {
        out.emplace_back(key, value.get<bool>() ? "1" : "0");
    } else {
        out.emplace_back(key, value.dump());
    }
    // The key is checked after its pairs were added, so on false the list may be partly filled and
    // has to be discarded, as pairsOf does.
    return foundation::TextEncoding::isValidUtf8(key);
}

// An empty list means there are no parameters; nothing means they could not be flattened. Callers
// rely on the difference, since null parameters are valid.
std::optional<Pairs> pairsOf(const nlohmann::json& parameters) {
    Pairs pairs;
    if (parameters.is_null()) return pairs;
    if (!parameters.is_object()) return std::nullopt;
    for (const auto& [key, value] : parameters.items()) {
        if (!flatten(key, value, pairs)) return std::nullopt;
    }
    return pairs;
}

Error encodingError(const std::string& what) {
    return Error(RequestEncodingErrorDomain, 1, "The parameters cannot be encoded: " + what);
}

// Each of the 12 random bytes becomes two hex digits, high half first (0xA7 gives "A7"), so the
// boundary is "Boundary+" followed by 24 digits.
std::string newBoundary() {
    unsigned char bytes[12];
    std::string out = "Boundary+";
    if (RAND_bytes(bytes, sizeof bytes) != 1) return out + "0123456789ABCDEF01234567";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace

HTTPRequestEncoder::HTTPRequestEncoder(Format format) : format_(format) {}

void HTTPRequestEncoder::setValueForHTTPHeaderField(const std::optional<std::string>& value,
                                                    const std::string& name) {
    if (value) headers_.set(name, *value);
    else headers_.remove(name);
}

std::optional<std::string> HTTPRequestEncoder::formEncode(const nlohmann::json& parameters) {
    auto pairs = pairsOf(parameters);
    if (!pairs) return std::nullopt;
    std::string out;
    for (const auto& [key, value] : *pairs) {
        if (!out.empty()) out += '&';
        out += foundation::TextEncoding::percentEscapeUnreserved(key);
        // A null value leaves the key bare while an empty text keeps its equals sign:
        // {"a":null,"b":""} gives "a&b=".
        if (value) out += "=" + foundation::TextEncoding::percentEscapeUnreserved(*value);
    }
    return out;
}

// Rejects parameters of the wrong kind before any encoding, so that when formEncode or pairsOf
// later gives nothing, the cause can only be text that is not UTF-8, and the callers report it as
// such.
std::optional<Error> HTTPRequestEncoder::checkCommon(const nlohmann::json& parameters) const {
    if (!isUtf8Name(stringEncoding_)) return encodingError("unsupported text encoding " + stringEncoding_);
    if (!parameters.is_null() && !parameters.is_object()) return encodingError("not a dictionary");
    return std::nullopt;
}

URLRequest HTTPRequestEncoder::baseRequest(const URL& url, const std::string& method) const {
    URLRequest request(url, URLRequest::CachePolicy::UseProtocolCachePolicy, timeoutInterval_);
    request.setMethod(method);
    // The encoder's own header fields go in first, so the builders can see a Content-Type set by
    // the caller and keep it.
    for (const auto& [name, value] : headers_.all()) request.setHeaderField(name, value);
    return request;
}

EncodedRequest HTTPRequestEncoder::requestWithMethod(const std::string& method, const std::string& urlText,
                                                     const nlohmann::json& parameters) const {
    auto url = URL::parse(urlText);
    if (!url) return {std::nullopt, Error::urlError(URLErrorBadURL, urlText)};
    if (auto error = checkCommon(parameters)) return {std::nullopt, std::move(error)};

    if (queryMethod(method)) {
        auto query = formEncode(parameters);
        if (!query) return {std::nullopt, encodingError("text that is not UTF-8")};
        // With nothing to add, the URL stays exactly as it was parsed, without a trailing "?".
        if (!query->empty()) {
            std::string text = url->absoluteString();
            auto fragmentAt = text.find('#');
            std::string fragment = fragmentAt == std::string::npos ? "" : text.substr(fragmentAt);
            text = text.substr(0, fragmentAt);
            text += (url->query() ? "&" : "?") + *query + fragment;
            url = URL::parse(text);
            if (!url) return {std::nullopt, Error::urlError(URLErrorBadURL, text)};
        }
        return {baseRequest(*url, method), std::nullopt};
    }

    URLRequest request = baseRequest(*url, method);
    // The form format sets a body and a content type even for null parameters (the body is then
    // empty). The JSON format sets neither for null, but an empty object is sent as "{}".
    if (format_ == Format::Form) {
        auto body = formEncode(parameters);
        if (!body) return {std::nullopt, encodingError("text that is not UTF-8")};
        if (!request.headerField("Content-Type"))
            request.setHeaderField("Content-Type", "application/x-www-form-urlencoded");
        request.setBody(std::move(*body));
    } else if (!parameters.is_null()) {
        std::string body;
        // dump throws when a string holds invalid UTF-8; catching it here turns that into the same
        // error the form format gives.
        try {
            body = parameters.dump();
        } catch (const nlohmann::json::exception&) {
            return {std::nullopt, encodingError("text that is not UTF-8")};
        }
        if (!request.headerField("Content-Type")) request.setHeaderField("Content-Type", "application/json");
        request.setBody(std::move(body));
    }
    return {std::move(request), std::nullopt};
}

EncodedRequest HTTPRequestEncoder::multipartFormRequest(const std::string& method, const std::string& urlText,
                                                        const nlohmann::json& parameters,
                                                        const std::function<void(MultipartForm&)>& fill) const {
    auto url = URL::parse(urlText);
    if (!url) return {std::nullopt, Error::urlError(URLErrorBadURL, urlText)};
    if (auto error = checkCommon(parameters)) return {std::nullopt, std::move(error)};
    auto pairs = pairsOf(parameters);
    if (!pairs) return {std::nullopt, encodingError("text that is not UTF-8")};

    MultipartForm form(newBoundary());
    // A part has no bare-key form, so a null parameter is sent as a part with an empty value.
    for (const auto& [key, value] : *pairs) form.appendPart(key, value.value_or(""));
    if (fill) fill(form);

    URLRequest request = baseRequest(*url, method);
    // Replaces any Content-Type from the encoder's header fields, unlike the other formats,
    // because the receiver needs this form's boundary to split the body.
    request.setHeaderField("Content-Type", form.contentType());
    request.setBody(form.body());
    return {std::move(request), std::nullopt};
}

}  // namespace net
