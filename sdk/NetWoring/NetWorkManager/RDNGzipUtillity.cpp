#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/foundation/Log.h"

namespace {

constexpr const char* kGzipName = "+[RDNGzipUtillity gzipData:]";

const char* textForInitResult(int result) {
    switch (result) {
        case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
        case Z_MEM_ERROR: return "Insufficient memory.";
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        default: return "Unknown error code.";
    }
}

const char* textForDeflateResult(int result) {
    switch (result) {
        case Z_ERRNO: return "Error occured while reading file.";
        case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
        case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
        case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
        case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        default: return "Unknown error code.";
    }
}

std::string format(const char* pattern, const char* a, const char* b, const char* c) {
    int n = std::snprintf(nullptr, 0, pattern, a, b, c);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, a, b, c);
    return out;
}

}  // namespace

std::optional<foundation::Bytes> RDNGzipUtillity::gzipData(const foundation::Bytes& data) {
    if (data.empty()) {
        char line[128];
        std::snprintf(line, sizeof line, "%s: Error: Can't compress an empty or nil NSData object", kGzipName);
        foundation::systemLog(line);
        return std::nullopt;
    }

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int result = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        foundation::systemLog(format("%s:deflateInit2() Error: \"%s\" Message: \"%s\"", kGzipName,
                                     textForInitResult(result), stream.msg ? stream.msg : "(null)"));
        return std::nullopt;
    }

    // The output room is fixed at 1% over the input plus the gzip wrapper;
    // the wire text always compresses well below it.
    auto capacity = static_cast<std::size_t>(static_cast<double>(data.size()) * 1.01 + 21);
    foundation::Bytes out(capacity);
    do {
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
        result = deflate(&stream, Z_FINISH);
    } while (result == Z_OK);

    if (result != Z_STREAM_END) {
        foundation::systemLog(format("%s:zlib error while attempting compression: \"%s\" Message: \"%s\"",
                                     kGzipName, textForDeflateResult(result),
                                     stream.msg ? stream.msg : "(null)"));
        deflateEnd(&stream);
        return std::nullopt;
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::optional<foundation::Bytes> RDNGzipUtillity::uncompressZippedData(const foundation::Bytes& data) {
    if (data.empty()) return data;

    const std::size_t n = data.size();
    const std::size_t growth = std::max<std::size_t>(n / 2, 1);
    foundation::Bytes out(n + n / 2);

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(n);
    // 15 + 32: a gzip or a zlib header is recognised by itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;

    bool done = false;
    while (!done) {
        if (stream.total_out >= out.size()) out.resize(out.size() + growth);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        int result = inflate(&stream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            done = true;
        } else if (result != Z_OK) {
            break;
        }
    }
    const std::size_t produced = stream.total_out;
    if (inflateEnd(&stream) != Z_OK) return std::nullopt;
    if (!done) return std::nullopt;
    out.resize(produced);
    return out;
}
