/*
 * Each inflate() call goes on to the next definition in library search order, and the growth of
 * the stream's total_out is added to one atomic counter.
 */
#include "tests/support/InflatedBytes.h"

#include <dlfcn.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t> inflated{0};

using Inflate = int (*)(z_streamp, int);

Inflate zlibInflate() {
    static const Inflate next = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    if (!next) std::abort();
    return next;
}

}  // namespace

extern "C" int inflate(z_streamp stream, int flush) {
    // total_out accumulates over a stream's life, so only the difference belongs to this call.
    const uLong before = stream ? stream->total_out : 0;
    const int result = zlibInflate()(stream, flush);
    if (stream) inflated += stream->total_out - before;
    return result;
}

namespace testsupport {

std::uint64_t inflatedBytes() { return inflated.load(); }

}  // namespace testsupport
