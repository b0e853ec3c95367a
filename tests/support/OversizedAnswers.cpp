/*
 * Streams text through one deflate stream to build compressed bodies, and reads the allocator's
 * count of heap bytes in use. compressedWithZeros keeps its results in a process-wide map; on a
 * miss, compress() feeds the prefix and blocks of zeros to compressedPieces, which keeps only the
 * compressed output.
 */
#include "tests/support/OversizedAnswers.h"

#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_ASAN 1
#endif
#endif

#ifdef QX_ASAN
// The sanitizer runtime's own count (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {

namespace {

std::string compress(const std::string& prefix, std::size_t zeros, Coding coding) {
    return compressedPieces(
        [&](const PieceSink& sink) {
            sink(prefix);
            const std::string block(1 << 20, '\0');
            // One block is sent repeatedly and the last is cut to what is left: 2.5 MiB go out as
            // 1 MiB, 1 MiB and 512 KiB.
            for (std::size_t left = zeros; left > 0;) {
                const std::size_t size = std::min(left, block.size());
                sink(std::string_view(block.data(), size));
                left -= size;
            }
        },
        coding);
}

}  // namespace

std::string compressedPieces(const std::function<void(const PieceSink& sink)>& write, Coding coding) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper around the deflate stream; 15: a zlib wrapper.
    const int windowBits = coding == Coding::Gzip ? 15 + 16 : 15;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("compressedPieces: deflateInit2");
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    auto feed = [&](std::string_view bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        // A full output buffer may mean that deflate holds more, so it is called again until it
        // leaves room; by then the piece is used up and its memory may go.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    write([&](std::string_view piece) { feed(piece, Z_NO_FLUSH); });
    // Z_FINISH writes the last block and the checksum trailer; without it the stream would be
    // incomplete.
    feed({}, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

std::string compressedWithZeros(const std::string& prefix, std::size_t zeros, Coding coding) {
    // Compressing hundreds of MiB takes a while: each answer is made once.
    static std::mutex mutex;
    static std::map<std::tuple<std::string, std::size_t, Coding>, std::string> made;
    // Held during the compression too, so a second caller waits and then finds the answer made.
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_tuple(prefix, zeros, coding);
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, compress(prefix, zeros, coding)).first;
    return found->second;
}

std::size_t allocatedBytes() {
#ifdef QX_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // hblkhd adds the blocks mapped directly with mmap, which uordblks leaves out.
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace testsupport
