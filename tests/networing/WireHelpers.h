// Helpers of the networing tests: wire texts and bodies built by hand.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/TextEncoding.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"
#include "tests/support/OversizedAnswers.h"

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

// An answer body whose wire text is at least `wireBytes` long and holds the
// JSON text `before` + "xxx..." + `after`, `before` being a JSON text cut
// inside a string; the text opens with `opening` (a wrapper character). The text is fed to deflate period by period, so a body that
// inflates to hundreds of megabytes (a few hundred kilobytes on the wire)
// costs the test little memory or time.
inline foundation::Bytes inflatingBody(std::string before, const std::string& after, std::size_t wireBytes,
                                       const std::string& opening = "x") {
    // A whole number of base64 groups before the run of "x", whose base64
    // ("eHh4" each) is then numbered the same way every 64 characters.
    while (before.size() % 3 != 0) before += 'x';
    const std::string head64 = foundation::Digest::base64Encode(before);
    std::string period64;
    for (int i = 0; i < 16; ++i) period64 += "eHh4";
    const auto numbers = pieces(wireTextOfBase64(head64 + period64 + foundation::Digest::base64Encode(after)));
    std::string head = opening, period, tail;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i < head64.size()) head += numbers[i] + "_";
        else if (i < head64.size() + period64.size()) period += numbers[i] + "_";
        else tail += numbers[i] + (i + 1 < numbers.size() ? "_" : "");
    }
    tail += "y";

    return foundation::toBytes(testsupport::compressedPieces([&](const testsupport::PieceSink& sink) {
        sink(head);
        // Many periods per piece keep deflate's own overhead small.
        std::string periods;
        while (periods.size() < (1u << 20)) periods += period;
        for (std::size_t written = head.size() + tail.size(); written < wireBytes; written += periods.size())
            sink(periods);
        sink(tail);
    }));
}

}  // namespace wire
