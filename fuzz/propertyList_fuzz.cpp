// Property lists come from outside: the bundle's Info.plist and "QX.plist",
// and the user defaults file, which anything with access to the home
// directory can change. Any bytes, XML or binary, give a value or an error;
// a value can be written out in both formats and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    foundation::PlistReadResult read = foundation::PropertyList::parse(bytes);
    if (!read) return 0;
    for (auto format : {foundation::PlistFormat::Xml, foundation::PlistFormat::Binary}) {
        const std::string written = foundation::PropertyList::serialize(*read.value, format);
        if (!foundation::PropertyList::parse(written)) __builtin_trap();
    }
    return 0;
}
