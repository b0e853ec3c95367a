// Helpers of the networing tests: wire texts and bodies built by hand.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/TextEncoding.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

namespace wire {

// The code units of the key table.
inline std::vector<int> keyCodes() {
    std::vector<int> codes;
    for (const auto& entry : DecodeGzipBase64::getArray()) codes.push_back(entry.at(0));
    return codes;
}

// The wire text of a base64 text, numbered with the key table.
inline std::string wireTextOfBase64(const std::string& base64, char first = 'x', char last = 'y') {
    const auto codes = keyCodes();
    std::string out(1, first);
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i) out += "_";
        out += std::to_string(static_cast<unsigned char>(base64[i]) + codes[i % 64]);
    }
    return out + last;
}

inline foundation::Bytes gzip(const std::string& text) {
    return RDNGzipUtillity::gzipData(foundation::toBytes(text)).value();
}

// The wire text inside a body.
inline std::string textOf(const foundation::Bytes& body) {
    return foundation::toString(RDNGzipUtillity::uncompressZippedData(body).value());
}

// A zlib-wrapped (not gzip) stream of the text.
inline foundation::Bytes zlibWrapped(const std::string& text) {
    uLongf size = compressBound(text.size());
    foundation::Bytes out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

// The numbers of a wire text, without its wrapper characters.
inline std::vector<std::string> pieces(const std::string& wireText) {
    std::vector<std::string> out;
    std::string rest = wireText.substr(1, wireText.size() - 2);
    std::size_t from = 0;
    for (std::size_t at; (at = rest.find('_', from)) != std::string::npos; from = at + 1)
        out.push_back(rest.substr(from, at - from));
    out.push_back(rest.substr(from));
    return out;
}

}  // namespace wire
