#include "platform/web/HugeChunk.h"

#include <cstdint>
#include <vector>

#include <sys/mman.h>

namespace web::hugechunk {

namespace {

// Chunks given back, kept for the next take on the same thread, up to
// kSpare: memory fresh from the system must be zeroed, which costs a page of
// a few megabytes a sixth of the parser's own work.
constexpr std::size_t kSpare = (std::size_t{64} << 20) / kSize;
struct Spare {
    std::vector<void*> chunks;
    ~Spare();
};
thread_local Spare spare;
// Set once the thread's spare chunks are gone (at its end), so that a chunk
// given back after that, by what outlives them, goes straight back.
thread_local bool spareGone = false;

Spare::~Spare() {
    for (void* chunk : chunks) munmap(chunk, kSize);
    spareGone = true;
}

}  // namespace

void* take() {
    if (!spareGone && !spare.chunks.empty()) {
        void* chunk = spare.chunks.back();
        spare.chunks.pop_back();
        return chunk;
    }
    // Twice the size, so that a boundary of the size falls inside; the rest
    // goes back at once.
    void* area = mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + kSize - 1) & ~(kSize - 1);
    const std::uintptr_t end = start + 2 * kSize;
    if (aligned > start) munmap(area, aligned - start);
    if (aligned + kSize < end) munmap(reinterpret_cast<void*>(aligned + kSize), end - aligned - kSize);
    madvise(reinterpret_cast<void*>(aligned), kSize, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void give(void* chunk) {
    if (!chunk) return;
    if (!spareGone && spare.chunks.size() < kSpare) {
        spare.chunks.push_back(chunk);
    } else {
        munmap(chunk, kSize);
    }
}

}  // namespace web::hugechunk
