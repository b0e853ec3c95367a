// The merchant key reaches the SDK as text in the server's pay-way answer
// (the base64 body of a PEM key): any text is refused as a key or signs, and
// the base64 decoders take any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/PaySDK/Base64.h"
#include "sdk/PaySDK/NSDataBase64Additions.h"
#include "sdk/PaySDK/RSADataSigner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)Base64::decodeString(text);
    const foundation::Bytes decoded = dataWithBase64EncodedString(text);
    (void)base64EncodingWithLineLength(decoded, 64);
    const RSADataSigner signer(text);
    if (auto sign = signer.signString("partner=\"2088\"&out_trade_no=\"QX1\"&total_fee=\"6.00\"")) {
        if (sign->empty()) __builtin_trap();
    }
    return 0;
}
