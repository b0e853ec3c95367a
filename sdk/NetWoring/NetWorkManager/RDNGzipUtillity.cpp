#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// zlib's output (or the inflated content) is handed on in windows of this size.
constexpr std::size_t kWindow = 64 * 1024;

// One deflate state per thread, reset for each member instead of being made
// and released (its tables are about a quarter of a megabyte).
struct Deflater {
    z_stream stream{};
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
    int begin() {
        if (ready) return deflateReset(&stream);
        stream = z_stream{};
        const int result = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        ready = result == Z_OK;
        return result;
    }
};

// One inflate state per thread (15 + 32: a gzip or a zlib header is
// recognised by itself), reset for each stream, with its output window.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    std::vector<std::uint8_t> window;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    bool begin() {
        if (ready) return inflateReset(&stream) == Z_OK;
        stream = z_stream{};
        ready = inflateInit2(&stream, 15 + 32) == Z_OK;
        window.resize(kWindow);
        return ready;
    }
};

Deflater& threadDeflater() {
    thread_local Deflater deflater;
    return deflater;
}

Inflater& threadInflater() {
    thread_local Inflater inflater;
    return inflater;
}

void logEmptyInput() {
    char line[128];
    std::snprintf(line, sizeof line, "%s: Error: Can't compress an empty or nil NSData object", kGzipName);
    foundation::systemLog(line);
}

void logDeflateError(int result, const char* message) {
    foundation::systemLog(format("%s:zlib error while attempting compression: \"%s\" Message: \"%s\"", kGzipName,
                                 textForDeflateResult(result), message ? message : "(null)"));
}

}  // namespace

std::optional<foundation::Bytes> RDNGzipUtillity::gzipData(const foundation::Bytes& data) {
    return gzipPieces([&data](const PieceSink& sink) {
        if (!data.empty()) sink(reinterpret_cast<const char*>(data.data()), data.size());
    });
}

std::optional<foundation::Bytes> RDNGzipUtillity::gzipPieces(const std::function<void(const PieceSink& sink)>& write) {
    Deflater& deflater = threadDeflater();
    z_stream& stream = deflater.stream;
    foundation::Bytes out;
    std::size_t textLength = 0;
    bool started = false;
    bool failed = false;

    // Runs deflate over the input given until it is taken (or, finishing,
    // until the member is complete), growing the output as needed.
    auto run = [&](int flush) {
        for (;;) {
            // Room for about half the input at first: the wire text packs to
            // well under that.
            if (out.size() == stream.total_out)
                out.resize(out.empty() ? std::max<std::size_t>(512, stream.avail_in / 2) : out.size() * 2);
            stream.next_out = out.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
            const int result = deflate(&stream, flush);
            const bool taken = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_in == 0;
            if (flush == Z_FINISH ? result == Z_STREAM_END : taken) return true;
            if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) {
                logDeflateError(result, stream.msg);
                return false;
            }
        }
    };

    write([&](const char* piece, std::size_t size) {
        if (failed || size == 0) return;
        if (!started) {
            started = true;
            const int result = deflater.begin();
            if (result != Z_OK) {
                foundation::systemLog(format("%s:deflateInit2() Error: \"%s\" Message: \"%s\"", kGzipName,
                                             textForInitResult(result), stream.msg ? stream.msg : "(null)"));
                failed = true;
                return;
            }
        }
        textLength += size;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece));
        stream.avail_in = static_cast<uInt>(size);
        failed = !run(Z_NO_FLUSH);
    });

    if (!started) {
        logEmptyInput();
        return std::nullopt;
    }
    if (failed) return std::nullopt;
    stream.next_in = nullptr;
    stream.avail_in = 0;
    if (!run(Z_FINISH)) return std::nullopt;
    // The member must fit the fixed room of 1% over the text plus the gzip
    // wrapper; the wire text always compresses well below it.
    const auto capacity = static_cast<std::size_t>(static_cast<double>(textLength) * 1.01 + 21);
    if (stream.total_out > capacity) {
        logDeflateError(Z_BUF_ERROR, "buffer error");
        return std::nullopt;
    }
    out.resize(stream.total_out);
    return out;
}

std::optional<foundation::Bytes> RDNGzipUtillity::uncompressZippedData(const foundation::Bytes& data) {
    if (data.empty()) return data;
    foundation::Bytes out;
    out.reserve(std::min(data.size() + data.size() / 2, kInflatedLimit + 1));
    const bool complete = uncompressZippedPieces(
        data, [&out](const std::uint8_t* window, std::size_t size) { out.insert(out.end(), window, window + size); });
    if (!complete) return std::nullopt;
    return out;
}

bool RDNGzipUtillity::uncompressZippedPieces(const foundation::Bytes& data, const WindowSink& take) {
    if (data.empty()) return true;
    Inflater& inflater = threadInflater();
    if (!inflater.begin()) return false;
    z_stream& stream = inflater.stream;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        // Never more than one byte past the limit is inflated: that byte
        // tells a stream that ends at the limit from one that goes on.
        const std::size_t room = kInflatedLimit + 1 - static_cast<std::size_t>(stream.total_out);
        stream.next_out = inflater.window.data();
        stream.avail_out = static_cast<uInt>(std::min(inflater.window.size(), room));
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (stream.total_out > kInflatedLimit) return false;
        const std::size_t produced = std::min(inflater.window.size(), room) - stream.avail_out;
        if (produced > 0) take(inflater.window.data(), produced);
        // Only the first stream is read; bytes after its end are ignored.
        if (result == Z_STREAM_END) return true;
        if (result != Z_OK) return false;
    }
}
