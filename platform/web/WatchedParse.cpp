#include "platform/web/WatchedParse.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "platform/foundation/Log.h"

namespace web {

// Blocks up to kSmall bytes come from chunks, by size class, and go back to
// their class's free list; larger ones are taken one by one and kept on a
// list. Each has a header with its size. (The parser takes some ten blocks a
// tag and gives most back at once; this keeps that cheap, and the whole tree
// goes at once with the chunks.)

namespace {

// Chunks kept from one run for the next on the same thread, up to 64 MB:
// memory fresh from the system costs a page fault a page, as much as the
// parser's own work on some pages.
constexpr std::size_t kSpareChunks = (std::size_t{64} << 20) / WatchedParse::kChunk;
struct SpareChunks {
    std::vector<void*> chunks;
    ~SpareChunks() {
        for (void* chunk : chunks) munmap(chunk, WatchedParse::kChunk);
    }
};
thread_local SpareChunks spare;

// A chunk fresh from the system, on a boundary of its size, and offered to
// the system for a huge page: a page of a few megabytes takes a hundred
// chunks, and faulting them in a 4 KB page at a time cost a third again of
// the parser's own work (an attribute-heavy page of 4 MB: 0.57 s against
// 0.34 s for the parser alone; 0.35 s with huge pages). Null when the system
// has no memory to give.
void* freshChunk() {
    const std::size_t size = WatchedParse::kChunk;
    void* area = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (at + size - 1) & ~(size - 1);
    if (aligned > at) munmap(area, aligned - at);
    if (aligned + size < at + 2 * size) munmap(reinterpret_cast<void*>(aligned + size), at + 2 * size - aligned - size);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

WatchedParse::WatchedParse(std::size_t nodeBound, std::size_t byteBound)
    : nodeBound_(nodeBound), byteBound_(byteBound), nextCount_(nodeBound + 1) {
    large_.prev = large_.next = &large_;
}

WatchedParse::~WatchedParse() {
    for (Link* link = large_.next; link != &large_;) {
        Link* next = link->next;
        std::free(link);
        link = next;
    }
    for (void* chunk : chunks_) {
        if (spare.chunks.size() < kSpareChunks) {
            spare.chunks.push_back(chunk);
        } else {
            munmap(chunk, kChunk);
        }
    }
}

WatchedParse::Outcome WatchedParse::run(std::string_view page) {
    GumboOptions options = kGumboDefaultOptions;
    // No error records: each of the tree builder's copies its whole stack of
    // open elements, which would cost a page of many errors deep in its tree
    // memory and time in the square of its depth.
    options.max_errors = 0;
    options.allocator = &WatchedParse::allocate;
    options.deallocator = &WatchedParse::deallocate;
    options.userdata = this;
    if (setjmp(escape_) != 0) return stopped_;
    output_ = gumbo_parse_with_options(&options, page.data(), page.size());
    return Outcome::Whole;
}

const GumboNode* WatchedParse::document() const {
    if (output_) return output_->document;
    if (!understood() || !first_ || firstSize_ != sizeof(GumboOutput)) return nullptr;
    return static_cast<const GumboOutput*>(first_)->document;
}

bool WatchedParse::understood() {
    static const bool checked = check();
    return checked;
}

bool WatchedParse::check() {
    WatchedParse probe(0, std::size_t{1} << 20);
    probe.checking_ = true;
    const bool whole = probe.run("<p>x") == Outcome::Whole;
    // The document, html, head, body, p and the text.
    std::size_t nodes = 0;
    if (whole) {
        walkTree(probe.output_->document, [&](const GumboNode*, std::size_t) {
            ++nodes;
            return Walk::Into;
        });
    }
    const bool understood = whole && probe.first_ == static_cast<void*>(probe.output_) &&
                            probe.firstSize_ == sizeof(GumboOutput) && nodes == 6 && probe.nodeSized_ >= nodes;
    if (!understood) {
        foundation::systemLog(
            "HTML parser: it does not allocate as this build expects; pages past the node bound are read "
            "to the memory bound, and a page stopped there is not read");
    }
    return understood;
}

void* WatchedParse::allocate(void* self, std::size_t size) { return static_cast<WatchedParse*>(self)->take(size); }
void WatchedParse::deallocate(void* self, void* block) { static_cast<WatchedParse*>(self)->give(block); }

void* WatchedParse::take(std::size_t size) {
    live_ += size;
    peak_ = std::max(peak_, live_);
    if (live_ > byteBound_) stop(Outcome::PastMemory);
    if (size == sizeof(GumboNode) && ++nodeSized_ >= nextCount_ && !checking_) countNodes();
    Header* header = nullptr;
    if (size <= kSmall) {
        const std::size_t sizeClass = classOf(size);
        if (void* reused = free_[sizeClass]) {
            free_[sizeClass] = *static_cast<void**>(reused);
            header = static_cast<Header*>(reused);
        } else {
            const std::size_t bytes = sizeof(Header) + 16 * sizeClass;
            if (chunkLeft_ < bytes) {
                if (!spare.chunks.empty()) {
                    chunkAt_ = static_cast<char*>(spare.chunks.back());
                    spare.chunks.pop_back();
                } else {
                    void* chunk = freshChunk();
                    if (!chunk) stop(Outcome::PastMemory);
                    chunkAt_ = static_cast<char*>(chunk);
                }
                chunks_.push_back(chunkAt_);
                chunkLeft_ = kChunk;
            }
            header = reinterpret_cast<Header*>(chunkAt_);
            chunkAt_ += bytes;
            chunkLeft_ -= bytes;
        }
        header->large = 0;
    } else {
        auto* link = static_cast<Link*>(std::malloc(sizeof(Link) + sizeof(Header) + size));
        if (!link) stop(Outcome::PastMemory);
        link->prev = &large_;
        link->next = large_.next;
        large_.next->prev = link;
        large_.next = link;
        header = reinterpret_cast<Header*>(link + 1);
        header->large = 1;
    }
    header->size = size;
    void* memory = header + 1;
    if (!first_) {
        first_ = memory;
        firstSize_ = size;
    }
    return memory;
}

void WatchedParse::give(void* memory) {
    if (!memory) return;
    Header* header = static_cast<Header*>(memory) - 1;
    live_ -= header->size;
    if (header->large) {
        Link* link = reinterpret_cast<Link*>(header) - 1;
        link->prev->next = link->next;
        link->next->prev = link->prev;
        std::free(link);
        return;
    }
    const std::size_t sizeClass = classOf(header->size);
    *reinterpret_cast<void**>(header) = free_[sizeClass];
    free_[sizeClass] = header;
}

// Every node is a block of a node's size, but not every such block is a
// node: once there are more such blocks than the bound, the elements and
// texts of the tree built so far are counted, and all its nodes (comments
// too, which the document does not keep, are bounded at twice the bound) (the parser is between two
// steps of its own, in a block request, and its tree is whole). The next
// count comes when enough blocks have come since for the bound to be passed,
// and at least an eighth more, so counting costs at most a few walks of the
// tree; the parser is stopped at most an eighth of the blocks past the bound.
void WatchedParse::countNodes() {
    const GumboNode* tree = document();
    if (!tree) {
        nextCount_ = static_cast<std::size_t>(-1);
        return;
    }
    std::size_t nodes = 0;
    std::size_t built = 0;
    walkTree(tree, [&](const GumboNode* node, std::size_t) {
        if (isElement(node) || isText(node)) ++nodes;
        ++built;
        return Walk::Into;
    });
    if (nodes > nodeBound_) stop(Outcome::PastNodes);
    if (built > 2 * nodeBound_) stop(Outcome::PastBuilt);
    nextCount_ = nodeSized_ + std::max(std::min(nodeBound_ + 1 - nodes, 2 * nodeBound_ + 1 - built), nodeSized_ / 8);
}

void WatchedParse::stop(Outcome outcome) {
    stopped_ = outcome;
    std::longjmp(escape_, 1);
}

}  // namespace web
