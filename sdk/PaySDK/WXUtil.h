// Digests and the synchronous XML exchange of the WeChat Pay merchant API
// client.
#pragma once

#include <optional>
#include <string>

class WXUtil {
public:
    // MD5 of the text's UTF-8 bytes as 32 uppercase hexadecimal digits.
    static std::string md5(const std::string& text);
    // SHA-1 of the text's UTF-8 bytes as 40 lowercase hexadecimal digits.
    static std::string sha1(const std::string& text);

    // One blocking HTTP exchange: `method` to `url` with the UTF-8 bytes of
    // `data` as the body, the headers "Content-Type: text/xml" and
    // "charset: UTF-8", no locally cached answer, and a 5.0-second time-out for
    // the whole exchange. Returns the answer's body whatever its status, or
    // nothing when the exchange fails (the error is dropped) or `url` is not a
    // URL. Blocks the calling thread: never call it on the main thread.
    static std::optional<std::string> httpSend(const std::string& url, const std::string& method,
                                               const std::string& data);
};
