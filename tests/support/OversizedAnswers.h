// What the tests of bounded answers need: answer bodies that grow far beyond
// their size on the wire, and the heap bytes the process holds.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// A gzip member that inflates to `prefix` followed by `zeros` zero bytes, made
// without ever holding the inflated bytes (256 MiB of zeros is about 255 KB).
std::string gzipWithZeros(const std::string& prefix, std::size_t zeros);

// The heap bytes the process has allocated and not freed: the sanitizer
// allocator's count under AddressSanitizer, else the C library's.
std::size_t allocatedBytes();

}  // namespace testsupport
