// The unified-order answer is XML from the merchant API (or whoever answers on
// its address): any bytes give the flat dictionary of what was read, whose
// sign can be computed and which can be written back as a package.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/PaySDK/XMLHelper.h"
#include "sdk/PaySDK/payRequsestHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XMLHelper reader;
    reader.startParse(std::string_view(reinterpret_cast<const char*>(data), size));
    const XMLHelper::Dictionary& answer = reader.getDict();
    for (const auto& [name, value] : answer) {
        if (name.empty() || name == "root") __builtin_trap();
        (void)value;
    }
    static const payRequsestHandler handler("wxappid", "mchid", "name", "1", "http://notify.localhost/", "order",
                                            "api-key");
    const std::string sign = handler.createMd5Sign(answer);
    if (sign.size() != 32) __builtin_trap();
    (void)handler.genPackage(answer);
    return 0;
}
