// The gzip layer of the SDK wire codec, over zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/Bytes.h"

class RDNGzipUtillity {
public:
    // The most content one answer may inflate to (8 MiB, the limit the
    // server's own codec keeps). The server's answers are small JSON objects
    // whose wire text is a few kilobytes; a stream that inflates further is
    // refused as a damaged one is, so that a small body cannot make the
    // process inflate, hold and parse hundreds of megabytes.
    static constexpr std::size_t kInflatedLimit = std::size_t{8} << 20;

    // One gzip member holding `data`; nothing (and a system-log line) when the
    // input is empty or zlib fails.
    static std::optional<foundation::Bytes> gzipData(const foundation::Bytes& data);
    // The inflated content of the first gzip or zlib stream of `data`; bytes
    // after its end are ignored. Empty input comes back unchanged; a
    // truncated, damaged or unknown stream, or one whose content goes past
    // kInflatedLimit, gives nothing.
    static std::optional<foundation::Bytes> uncompressZippedData(const foundation::Bytes& data);

    // The same two operations for the codec's single pass over its text.
    // Each thread keeps one deflate and one inflate state for reuse, so a
    // request costs no allocation and release of zlib's large tables.
    //
    // gzipPieces: what gzipData gives (and logs) for the text that `write`
    // hands, piece by piece, to the sink it is given.
    using PieceSink = std::function<void(const char* piece, std::size_t size)>;
    static std::optional<foundation::Bytes> gzipPieces(const std::function<void(const PieceSink& sink)>& write);
    // uncompressZippedPieces: the content uncompressZippedData would give,
    // handed to `take` in windows, in order, as it is inflated. Answers
    // whether the stream was complete (`take` may have seen a part of a
    // damaged stream). Empty input is a complete stream with no content; a
    // stream is cut off, incomplete, as soon as its content goes past
    // kInflatedLimit.
    using WindowSink = std::function<void(const std::uint8_t* window, std::size_t size)>;
    static bool uncompressZippedPieces(const foundation::Bytes& data, const WindowSink& take);
};
