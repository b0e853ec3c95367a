// Any answer body the transport can receive goes through the SDK wire codec's
// reader: it gives a JSON object or array, or nothing; never a crash, a hang
// or a sanitizer report.
//
// Bounded run (new inputs go to the first, scratch folder; the seeds stay):
//     build/fuzz/fuzz/decodingJSON_fuzz -max_total_time=20 -close_fd_mask=2 \
//         "$(mktemp -d)" fuzz/corpus/decodingJSON
#include <cstddef>
#include <cstdint>

#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

namespace {

void decode(const foundation::Bytes& body) {
    auto value = DecodeGzipBase64::decodingJSON(body);
    if (value && !value->is_object() && !value->is_array()) __builtin_trap();
    if (value) (void)value->dump();  // the value can be printed, as the transport does
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const foundation::Bytes input(data, data + size);
    // The input as a body, and as the wire text inside a well-formed gzip
    // member, so that the text layers behind the checksums get explored too.
    decode(input);
    if (auto member = RDNGzipUtillity::gzipData(input)) decode(*member);
    return 0;
}
