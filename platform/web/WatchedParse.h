// The HTML parser (gumbo) reading a page, watched: every block it takes comes
// from here, counted, so that a run that builds past the node bound, or takes
// more memory than the page may, is stopped where it gets there (a jump out of
// the parser), with the tree it built so far kept. Nothing here reads a clock:
// a run is decided by the page and the bounds alone.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <gumbo.h>

#include "platform/web/HugeChunk.h"

namespace web {

// A preorder walk, without recursion, of the tree below `root` as the parser
// built it: `visit(node, level)` (the root at level 0) answers Into to go
// below the node, Over to go on past it, Stop to end the walk.
enum class Walk { Into, Over, Stop };

template <typename Visit>
void walkTree(const GumboNode* root, Visit visit) {
    std::vector<std::pair<const GumboNode*, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        const auto [node, level] = stack.back();
        stack.pop_back();
        const Walk next = visit(node, level);
        if (next == Walk::Stop) return;
        if (next == Walk::Over) continue;
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) children = &node->v.document.children;
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) children = &node->v.element.children;
        if (!children) continue;
        for (unsigned i = children->length; i > 0; --i)
            stack.emplace_back(static_cast<const GumboNode*>(children->data[i - 1]), level + 1);
    }
}

inline bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}
inline bool isText(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE;
}

class WatchedParse {
public:
    enum class Outcome {
        Whole,       // the parser read the whole page
        PastNodes,   // stopped once it had built more than the node bound of elements and texts
        PastBuilt,   // stopped once it had built more than twice the node bound of nodes, comments included
        PastMemory,  // stopped once it held more than the memory bound
    };

    WatchedParse(std::size_t nodeBound, std::size_t byteBound);
    ~WatchedParse();
    WatchedParse(const WatchedParse&) = delete;
    WatchedParse& operator=(const WatchedParse&) = delete;

    // One run over `page`, with the parser's default options but for its
    // error records (see PagePass::Reading for what that changes), or with
    // them too (`errorRecords`). A parser is run once.
    Outcome run(std::string_view page, bool errorRecords = false);

    // The document the parser built: all of it after a whole run, as far as
    // it got after a stop (null when that cannot be found).
    const GumboNode* document() const;

    // The most memory the parser held at once in the run.
    std::size_t peakBytes() const { return peak_; }

    // Whether the parser allocates as the watch expects: its output first,
    // every node a block of a node's size (checked once). Where it does not,
    // runs are stopped for memory only, and a stopped run's tree is lost.
    static bool understood();

    // The parser's blocks come from chunks of this size (see HugeChunk.h),
    // which all go back at once when the run's parser goes.
    static constexpr std::size_t kChunk = hugechunk::kSize;

private:
    struct Header {
        std::size_t size;
        std::size_t large;
    };
    struct Link {
        Link* prev;
        Link* next;
    };
    static constexpr std::size_t kSmall = 1024;
    static std::size_t classOf(std::size_t size) { return (size + 15) / 16; }

    static bool check();
    static void* allocate(void* self, std::size_t size);
    static void deallocate(void* self, void* block);
    void* take(std::size_t size);
    void give(void* memory);
    void countNodes();
    [[noreturn]] void stop(Outcome outcome);

    const std::size_t nodeBound_;
    const std::size_t byteBound_;
    bool checking_ = false;
    std::jmp_buf escape_{};
    Outcome stopped_ = Outcome::Whole;
    Link large_{};
    std::vector<void*> chunks_;
    char* chunkAt_ = nullptr;
    std::size_t chunkLeft_ = 0;
    void* free_[kSmall / 16 + 1] = {};
    std::size_t live_ = 0;
    std::size_t peak_ = 0;
    std::size_t nodeSized_ = 0;     // blocks of a node's size taken
    std::size_t nextCount_ = 0;     // when the tree's nodes are counted next
    void* first_ = nullptr;
    std::size_t firstSize_ = 0;
    GumboOutput* output_ = nullptr;
};

}  // namespace web
