// The text layers of the SDK wire codec.
//
// A body is one gzip member whose content is the wire text: "x", then one
// decimal number per character of the base64 text of the JSON (lines of 64
// characters joined by CR LF), each number being the character's code plus the
// code of the key-table entry at its position modulo 64, the numbers joined by
// "_", then "y". The server holds the same key table. It is an encoding both
// ends share, not a cipher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bytes.h"

// The 64 entries of the key table, in order, as one UTF-8 text of 64
// characters (each entry one 16-bit code unit).
inline constexpr std::string_view codecKeyTable =
    "7Kp2Qz九Xv4Lm天Rt8Ws1地Yb6Nd玄Hf3Jg0黄Ce5Ua9宇Ik宙Ox洪Pl荒Sq日Tn月VrZy盈Bh辰F";

class DecodeGzipBase64 {
public:
    // The request body for a JSON object or array; nothing (and a system-log
    // line) when it cannot be written or compressed.
    static std::optional<foundation::Bytes> codingJSON(const nlohmann::json& object);
    // The JSON object or array an answer body holds; nothing when any layer is
    // damaged (a damaged number, base64, UTF-8 or JSON layer is logged).
    static std::optional<nlohmann::json> decodingJSON(const foundation::Bytes& body);

    // The key table: 64 one-character strings.
    static std::vector<std::u16string> getArray();
    // The characters of `text`, one 16-bit code unit each, in order.
    static std::vector<std::u16string> getArrayFromStr(std::u16string_view text);
};
