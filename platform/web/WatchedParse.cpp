#include "platform/web/WatchedParse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/web/HugeChunk.h"

namespace web {

// Blocks up to kSmall bytes come from chunks, by size class, and go back to
// their class's free list; larger ones are taken one by one and kept on a
// list. Each has a header with its size. (The parser takes some ten blocks a
// tag and gives most back at once; this keeps that cheap, and the whole tree
// goes at once with the chunks.)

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
    for (void* chunk : chunks_) hugechunk::give(chunk);
}

WatchedParse::Outcome WatchedParse::run(std::string_view page, bool errorRecords) {
    GumboOptions options = kGumboDefaultOptions;
    // No error records, unless asked for: each of the tree builder's copies
    // its whole stack of open elements, which would cost a page of many
    // errors deep in its tree memory and time in the square of its depth
    // (with them, that memory is watched as the rest).
    if (!errorRecords) options.max_errors = 0;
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
                void* chunk = hugechunk::take();
                if (!chunk) stop(Outcome::PastMemory);
                chunkAt_ = static_cast<char*>(chunk);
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
