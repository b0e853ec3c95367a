// The quick JSON road against nlohmann's reader and writer: a text the road
// takes must be one nlohmann reads to the same value; a value the road writes
// must be written byte for byte as nlohmann's dump() writes it; a value it
// declines to write must be one nlohmann cannot write either, or one holding
// a floating-point number.
//
// Bounded run:
//     build/fuzz/fuzz/plainJSON_fuzz -max_total_time=20 "$(mktemp -d)" fuzz/corpus/plainJSON
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/NetWoring/NetWorkManager/PlainJSON.h"
#include "tests/support/SameJSON.h"

using nlohmann::json;

namespace {

bool holdsFloat(const json& value) {
    if (value.is_number_float()) return true;
    if (value.is_structured())
        for (const json& element : value)
            if (holdsFloat(element)) return true;
    return false;
}

void checkWrite(const json& value) {
    std::string out;
    if (plainjson::write(value, out)) {
        if (out != value.dump()) __builtin_trap();
        return;
    }
    if (holdsFloat(value)) return;
    try {
        (void)value.dump();
    } catch (const json::type_error&) {
        return;
    }
    __builtin_trap();  // declined a value nlohmann writes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto plain = plainjson::read(text, 64)) {
        json parsed;
        try {
            parsed = json::parse(text);
        } catch (const json::exception&) {
            __builtin_trap();  // taken a text nlohmann refuses
        }
        if (!testsupport::sameJSON(*plain, parsed)) __builtin_trap();
        checkWrite(*plain);
    } else if (std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{') <= 64) {
        // (nlohmann's own dump() of a deeper value would exhaust the stack.)
        try {
            checkWrite(json::parse(text));
        } catch (const json::exception&) {
        }
    }
    // The input as a text inside a value: the writer's UTF-8 judgement.
    checkWrite(json{{"k", text}, {text, 1}});
    return 0;
}
