// How many bytes zlib has inflated in this process: the work that compressed
// data costs, whatever it is made to inflate to. The test program's own
// inflate() stands in for zlib's (it is found before the library's, also by
// libpng and libcurl), counts what each call writes out and hands the call on.
//
//     const std::uint64_t before = testsupport::inflatedBytes();
//     ... decode ...
//     EXPECT_LT(testsupport::inflatedBytes() - before, 2u << 20);
#pragma once

#include <cstdint>

namespace testsupport {

std::uint64_t inflatedBytes();

}  // namespace testsupport
