// The head of every answer comes off the wire line by line: any lines give
// header fields, and a Content-Type and Content-Length read from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/HeaderFields.h"
#include "platform/net/URLResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    net::HeaderFields fields;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        fields.addLine(line);
        rest.remove_prefix(line.size());
    }
    for (const auto& [name, value] : fields.all()) {
        if (!fields.value(name)) __builtin_trap();
        if (name.find(':') != std::string::npos || net::HeaderFields::trim(name) != name) __builtin_trap();
    }
    static const net::URL url = *net::URL::parse("http://qxsdk.localhost/sdk/login.php");
    const net::URLResponse response(url, 200, fields);
    if (response.expectedContentLength() < -1) __builtin_trap();
    (void)response.mimeType();
    (void)response.textEncodingName();
    return 0;
}
