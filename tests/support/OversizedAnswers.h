// What the tests of bounded answers need: answer bodies that grow far beyond
// their size on the wire, and the heap bytes the process holds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// The HTTP content codings of zlib: "gzip" (a gzip member) and "deflate" (a
// zlib stream).
enum class Coding { Gzip, Deflate };

// The text that `write` hands, piece by piece, to the sink it is given,
// compressed in `coding`; the text is never held whole.
using PieceSink = std::function<void(std::string_view piece)>;
std::string compressedPieces(const std::function<void(const PieceSink& sink)>& write, Coding coding = Coding::Gzip);

// `prefix` followed by `zeros` zero bytes, compressed in `coding` without ever
// holding the inflated bytes (256 MiB of zeros become about 255 KB).
std::string compressedWithZeros(const std::string& prefix, std::size_t zeros, Coding coding = Coding::Gzip);

// The heap bytes the process has allocated and not freed: the sanitizer
// allocator's count under AddressSanitizer, else the C library's.
std::size_t allocatedBytes();

}  // namespace testsupport
