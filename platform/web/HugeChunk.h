// Memory for the large, short-lived structures of a page's reading (the
// parser's blocks, the document's nodes), taken from the system in chunks of
// a huge page's size, on their own boundary, and offered to the system for
// huge pages: a page of a few megabytes takes a hundred such chunks, and
// faulting them in 4 KB at a time cost a third again of the parser's own
// work (an attribute-heavy page of 4 MB: 0.57 s against 0.34 s for the
// parser alone; 0.35 s with huge pages).
#pragma once

#include <cstddef>

namespace web::hugechunk {

constexpr std::size_t kSize = std::size_t{2} << 20;

// A chunk of kSize bytes: one given back on this thread and kept, or one
// fresh from the system; null when the system has no memory to give.
void* take();
// Gives back a chunk that take() gave (on any thread).
void give(void* chunk);

}  // namespace web::hugechunk
