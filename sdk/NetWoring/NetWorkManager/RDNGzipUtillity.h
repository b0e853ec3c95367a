// The gzip layer of the SDK wire codec, over zlib.
#pragma once

#include <optional>

#include "platform/foundation/Bytes.h"

class RDNGzipUtillity {
public:
    // One gzip member holding `data`; nothing (and a system-log line) when the
    // input is empty or zlib fails.
    static std::optional<foundation::Bytes> gzipData(const foundation::Bytes& data);
    // The inflated content of the first gzip or zlib stream of `data`; bytes
    // after its end are ignored. Empty input comes back unchanged; a
    // truncated, damaged or unknown stream gives nothing.
    static std::optional<foundation::Bytes> uncompressZippedData(const foundation::Bytes& data);
};
