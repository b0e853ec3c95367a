// The host's request layer decodes whatever its server answers as JSON: any
// body gives a value or the unreadable-answer error, never a crash or a stack
// overflow. An input starting with "DEEP" is the rest of it wrapped in lists
// 100,000 deep, a 200 KB answer nested beyond any limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/JSONResponseDecoder.h"

namespace {

net::URLResponse jsonAnswer() {
    return net::URLResponse(*net::URL::parse("http://advert.localhost/index.php"), 200,
                            net::HeaderFields{{"Content-Type", "application/json; charset=utf-8"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    if (body.rfind("DEEP", 0) == 0) body = std::string(100000, '[') + body.substr(4) + std::string(100000, ']');
    static const net::URLResponse response = jsonAnswer();
    for (bool fragments : {false, true}) {
        net::JSONResponseDecoder decoder;
        decoder.setRemovesKeysWithNullValues(true);
        decoder.setReadingOptions({.mutableContainers = true, .mutableLeaves = true, .allowFragments = fragments});
        const net::DecodedAnswer answer = decoder.decode(response, body);
        if (answer.error) continue;
        if (!fragments && !answer.object.is_object() && !answer.object.is_array()) __builtin_trap();
        (void)answer.object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
