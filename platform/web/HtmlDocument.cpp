#include "platform/web/HtmlDocument.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include <gumbo.h>

#include "platform/foundation/Log.h"
#include "platform/web/AsciiText.h"
#include "platform/web/HugeChunk.h"
#include "platform/web/PagePass.h"
#include "platform/web/TagSets.h"
#include "platform/web/WatchedParse.h"

namespace web {

namespace {

using Node = HtmlDocument::Node;
using ascii::collapseWhitespace;

// Preorder walk of the tree under `start` (itself included) without recursion;
// `visit` answers whether to go below the node.
template <typename Visit>
void walk(const Node* start, Visit visit) {
    std::vector<const Node*> stack{start};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (!visit(node)) continue;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
}

bool isScriptLanguage(const std::optional<std::string>& type) {
    if (!type) return true;
    std::string value = ascii::lower(collapseWhitespace(*type));
    static const char* const kTypes[] = {"",
                                         "text/javascript",
                                         "application/javascript",
                                         "application/x-javascript",
                                         "text/ecmascript",
                                         "application/ecmascript",
                                         "text/jscript"};
    return std::find(std::begin(kTypes), std::end(kTypes), value) != std::end(kTypes);
}

bool isBlock(const std::string& tag) { return tags::blockElements().contains(tag); }

bool isHidden(const std::string& tag) {
    return tag == "head" || tag == "script" || tag == "style" || tag == "title" || tag == "template" ||
           tag == "noscript";
}

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// What a run of the parser over `read` (the page, blanked as `reading`
// says) shows of the pass's reading. A blank is sound in a tag that the
// parser reads as a tag: its tag's "<" is where one of the parser's elements
// begins (the tokenizer reads a tag from its "<" alike in every state it is
// read in). A blank that the parser read as text (or a comment) shows there
// as form feeds: those are to be put back. Any other means the pass's
// reading may have changed the page: a blank that is neither (in a tag the
// parser ignored, or merged into html or body, or in another tag's value), an
// element with attributes whose tag the pass did not read (its repeats are
// not blanked), or a tag that may be merged unread.
struct Check {
    std::vector<PagePass::Reading::Blank> inText;
    bool doubtful = false;
};

Check check(const GumboNode* tree, std::string_view read, const PagePass::Reading& reading, bool whole) {
    const auto& blanks = reading.blanked;
    Check found;
    found.doubtful = reading.unreadMerge;
    std::vector<bool> inTag(blanks.size());
    std::vector<bool> inText(blanks.size());
    const std::less<const char*> before;
    auto offset = [&](const GumboStringPiece& piece) -> std::optional<std::size_t> {
        if (!piece.data || piece.length == 0 || before(piece.data, read.data()) ||
            !before(piece.data, read.data() + read.size()))
            return std::nullopt;
        return static_cast<std::size_t>(piece.data - read.data());
    };
    // The blanks from the first that ends past `from`.
    auto firstFrom = [&](std::size_t from) {
        return std::lower_bound(blanks.begin(), blanks.end(), from,
                                [](const auto& blank, std::size_t at) { return blank.to <= at; });
    };
    std::size_t reached = 0;  // the last node's start
    walkTree(tree, [&](const GumboNode* node, std::size_t) {
        if (node->type == GUMBO_NODE_DOCUMENT) return Walk::Into;
        if (isElement(node)) {
            const GumboElement& element = node->v.element;
            const auto tag = offset(element.original_tag);
            if (tag) reached = std::max(reached, *tag);
            const bool read = tag && !reading.readTags.empty() && reading.readTags[*tag];
            if (read) {
                auto blank = std::lower_bound(blanks.begin(), blanks.end(), *tag,
                                              [](const auto& b, std::size_t at) { return b.tag < at; });
                for (; blank != blanks.end() && blank->tag == *tag; ++blank) inTag[blank - blanks.begin()] = true;
            } else if (element.attributes.length > 0) {
                // Made by the parser (html and body take the attributes of
                // the tags merged into them: see PagePass::Reading).
                if (tag || (element.tag != GUMBO_TAG_HTML && element.tag != GUMBO_TAG_BODY)) found.doubtful = true;
            } else if (tag) {
                auto blank = firstFrom(*tag);
                if (blank != blanks.end() && blank->from < *tag + element.original_tag.length) found.doubtful = true;
            }
            return Walk::Into;
        }
        const GumboText& text = node->v.text;
        const auto from = offset(text.original_text);
        if (from) reached = std::max(reached, *from);
        if (from && text.text && std::strchr(text.text, '\f')) {
            for (auto blank = firstFrom(*from); blank != blanks.end() && blank->from < *from + text.original_text.length;
                 ++blank)
                inText[blank - blanks.begin()] = true;
        }
        return Walk::Over;
    });
    for (std::size_t i = 0; i < blanks.size(); ++i) {
        if (inTag[i]) continue;
        // A run stopped at a bound has a tree of the page up to about where
        // it got: what comes after its last node does not show in it.
        if (!whole && blanks[i].from > reached) break;
        // A text runs over the tags the parser ignores; one that merges can
        // not be put back, as it would be glued.
        if (!inText[i] || PagePass::mergesAttributes(read, blanks[i].tag)) {
            found.doubtful = true;
        } else {
            found.inText.push_back(blanks[i]);
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> Node::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    return std::nullopt;
}

HtmlDocument::~HtmlDocument() {
    for (const Block& block : blocks_) {
        for (std::size_t i = 0; i < block.used; ++i) block.nodes[i].~Node();
        if (block.huge) {
            hugechunk::give(block.nodes);
        } else {
            ::operator delete(block.nodes);
        }
    }
}

Node* HtmlDocument::readNode(Node::Kind kind) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
        Block block;
        block.capacity = blocks_.empty() ? kFirstInBlock : 2 * blocks_.back().capacity;
        blocks_.reserve(blocks_.size() + 1);
        if (block.capacity * sizeof(Node) >= hugechunk::kSize) {
            block.capacity = hugechunk::kSize / sizeof(Node);
            block.huge = true;
            block.nodes = static_cast<Node*>(hugechunk::take());
            if (!block.nodes) throw std::bad_alloc();
        } else {
            block.nodes = static_cast<Node*>(::operator new(block.capacity * sizeof(Node)));
        }
        blocks_.push_back(block);
    }
    Block& block = blocks_.back();
    Node* node = new (&block.nodes[block.used++]) Node();
    node->kind = kind;
    node->live = true;
    node->slot = kRead;
    return node;
}

Node* HtmlDocument::newNode(Node::Kind kind) {
    made_.push_back(std::make_unique<Node>());
    Node* node = made_.back().get();
    node->kind = kind;
    node->live = true;
    node->slot = made_.size() - 1;
    return node;
}

bool HtmlDocument::contains(const Node* node) const {
    const std::less<const Node*> before;
    for (const Block& block : blocks_) {
        if (!before(node, block.nodes) && before(node, block.nodes + block.used)) return node->live;
    }
    return std::any_of(made_.begin(), made_.end(), [node](const auto& owned) { return owned.get() == node; });
}

void HtmlDocument::freeSubtree(Node* node) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* next = stack.back();
        stack.pop_back();
        stack.insert(stack.end(), next->children.begin(), next->children.end());
        if (next->isElement() && removalObserver_) removalObserver_(*next);
        if (next->slot == kRead) {
            *next = Node();
            continue;
        }
        // The last node made takes the freed one's slot.
        const std::size_t slot = next->slot;
        std::swap(made_[slot], made_.back());
        made_[slot]->slot = slot;
        made_.pop_back();
    }
}

// How a page is read. The page pass goes over it first and counts the steps
// the parser will take walking its stack and its formatting list; a page
// whose steps would pass the step budget is read up to the token that passes
// it. Then the parser reads the page (or that much of it), watched: a run
// that builds more than the node bound of elements and texts (or twice that
// of nodes, comments included), or holds more memory than the memory bound,
// is stopped where it gets there, and the tree built so far is taken. The document is that tree, taken within the bounds:
// elements deeper than the nesting bound are left out with what they hold,
// the first nodes up to the node bound in document order are kept, and the
// first attributes of an element up to the attribute bound.
//
// So a page within every bound is the parser's tree, node for node, and one
// past a bound is the parser's tree of the page up to where it passes it (the
// parser builds its tree as it reads; only its adoption agency and foster
// parenting move nodes already built, for markup that follows). The parser's
// work is linear in the page: the steps of its walks and the memory it holds
// are within budgets linear in the page's bytes, and everything else it does
// is a bounded amount per byte or per block it takes. The pass is one pass
// with constant work per token.
std::shared_ptr<HtmlDocument> HtmlDocument::parse(std::string_view html, const Limits& limits) {
    std::shared_ptr<HtmlDocument> document(new HtmlDocument());
    document->root_ = document->readNode(Node::Kind::Element);
    document->root_->tag = "#document";

    const std::size_t stepBudget = limits.stepBudget(html.size());
    PagePass::Reading reading = PagePass::read(html, stepBudget);
    std::string_view page = reading.mended ? std::string_view(*reading.mended) : html;
    const std::size_t memoryBudget = limits.memoryBudget(html.size(), reading.attributes);
    std::optional<WatchedParse> parser;
    parser.emplace(limits.nodes, memoryBudget);
    WatchedParse::Outcome outcome = parser->run(page.substr(0, reading.end));
    const GumboNode* tree = parser->document();
    // The pass's reading is checked against the parser's tree (see check).
    // Blanks the parser read as text are put back as the page has them, and
    // the page is read again; their tags count as not read by the pass, as
    // putting them back can end a script's text elsewhere (a blank that held
    // "</script>"). Where a reading is still in doubt, the page is read as
    // written with the parser's error records, as the parser alone reads it:
    // at most three runs of the parser.
    std::string restored;
    for (int round = 0; tree; ++round) {
        const Check found = check(tree, page, reading, outcome == WatchedParse::Outcome::Whole);
        if (!found.doubtful && found.inText.empty()) break;
        const bool records = found.doubtful || round > 0;
        if (records) {
            page = html;
        } else {
            restored.assign(page);
            for (const auto& blank : found.inText) {
                restored.replace(blank.from, blank.to - blank.from, html.substr(blank.from, blank.to - blank.from));
                reading.readTags[blank.tag] = false;
            }
            page = restored;
            std::erase_if(reading.blanked, [&](const auto& blank) {
                return std::binary_search(found.inText.begin(), found.inText.end(), blank,
                                          [](const auto& x, const auto& y) { return x.from < y.from; });
            });
        }
        parser.emplace(limits.nodes, memoryBudget);
        outcome = parser->run(page.substr(0, reading.end), records);
        tree = parser->document();
        if (records) break;
    }

    bool pastNodes = outcome == WatchedParse::Outcome::PastNodes;
    bool pastNesting = false;
    bool pastAttributes = false;
    std::size_t nodes = 0;
    std::vector<Node*> parents{document->root_};  // the element at each level on the way down
    if (tree) {
        walkTree(tree, [&](const GumboNode* source, std::size_t level) {
            if (level == 0) return Walk::Into;
            const bool element = isElement(source);
            if (!element && !isText(source)) return Walk::Over;  // comments carry nothing a page shows
            if (element && level > limits.nesting) {
                pastNesting = true;
                return Walk::Over;
            }
            if (++nodes > limits.nodes) {
                pastNodes = true;
                return Walk::Stop;
            }
            Node* parent = parents[level - 1];
            Node* node = nullptr;
            if (element) {
                const GumboElement& gumboElement = source->v.element;
                node = document->readNode(Node::Kind::Element);
                // (For an unknown tag after "</>", the text the parser keeps of
                // the tag runs over its attributes, which the mend may blank.)
                node->tag = tags::nameOf(gumboElement, page, html);
                node->line = static_cast<int>(gumboElement.start_pos.line);
                const unsigned attributes =
                    std::min<unsigned>(gumboElement.attributes.length, static_cast<unsigned>(limits.attributes));
                if (attributes < gumboElement.attributes.length) pastAttributes = true;
                node->attributes.reserve(attributes);
                node->children.reserve(gumboElement.children.length);
                for (unsigned i = 0; i < attributes; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(gumboElement.attributes.data[i]);
                    node->attributes.emplace_back(ascii::lower(attribute->name), attribute->value);
                }
                if (parents.size() <= level) parents.resize(level + 1);
                parents[level] = node;
            } else {
                node = document->readNode(Node::Kind::Text);
                node->text = source->v.text.text ? source->v.text.text : "";
                node->line = static_cast<int>(source->v.text.start_pos.line);
            }
            node->parent = parent;
            parent->children.push_back(node);
            return element ? Walk::Into : Walk::Over;
        });
    }

    if (reading.end < html.size()) {
        foundation::systemLog("page too costly to read whole: the HTML parser's walks of its open elements pass " +
                              std::to_string(stepBudget) + " steps (" + std::to_string(limits.steps) + " and " +
                              std::to_string(limits.stepsPerByte) + " a byte) at byte " +
                              std::to_string(reading.end) + " of " + std::to_string(html.size()) +
                              "; the rest is left out");
    }
    if (outcome == WatchedParse::Outcome::PastMemory) {
        foundation::systemLog(tree ? "page too large: the HTML parser held more than " + megabytes(memoryBudget) +
                                         " for it; the page ends where it got to"
                                   : "page not read: the HTML parser held more than " + megabytes(memoryBudget) +
                                         " for it, and its tree was lost");
    }
    if (outcome == WatchedParse::Outcome::PastBuilt) {
        foundation::systemLog("page too large: the HTML parser built more than " + std::to_string(2 * limits.nodes) +
                              " nodes for it, comments included; the page ends where it got to");
    }
    if (pastNodes) {
        foundation::systemLog("page too large: the parts past " + std::to_string(limits.nodes) +
                              " nodes are left out");
    }
    if (pastNesting) {
        foundation::systemLog("page nested too deep: elements past " + std::to_string(limits.nesting) +
                              " levels are left out");
    }
    if (pastAttributes) {
        foundation::systemLog("page has tags of too many attributes: those past " +
                              std::to_string(limits.attributes) + " are left out");
    }

    walk(document->root_, [&](const Node* node) {
        if (node->isElement() && node->tag == "script" && isScriptLanguage(node->attribute("type"))) {
            Script script;
            script.src = node->attribute("src");
            script.text = textContent(*node);
            script.line = node->line > 0 ? node->line : 1;
            if (!script.src && !node->children.empty() && node->children.front()->line > 0) {
                script.line = node->children.front()->line;
            }
            document->scripts_.push_back(std::move(script));
        }
        return true;
    });
    return document;
}

std::string HtmlDocument::title() const {
    const Node* found = nullptr;
    walk(root_, [&](const Node* node) {
        if (found) return false;
        if (node->isElement() && node->tag == "title") {
            found = node;
            return false;
        }
        return true;
    });
    return found ? collapsedText(*found) : std::string();
}

void HtmlDocument::setTitle(const std::string& title) {
    Node* titleElement = nullptr;
    Node* head = nullptr;
    walk(root_, [&](const Node* node) {
        if (titleElement) return false;
        if (node->isElement() && node->tag == "title") titleElement = const_cast<Node*>(node);
        if (node->isElement() && node->tag == "head" && !head) head = const_cast<Node*>(node);
        return true;
    });
    if (!titleElement) {
        Node* parent = head ? head : root_;
        titleElement = newNode(Node::Kind::Element);
        titleElement->tag = "title";
        titleElement->parent = parent;
        parent->children.push_back(titleElement);
    }
    setTextContent(*titleElement, title);
}

Node* HtmlDocument::elementById(std::string_view id) const {
    Node* found = nullptr;
    walk(root_, [&](const Node* node) {
        if (found) return false;
        if (node->isElement()) {
            auto value = node->attribute("id");
            if (value && *value == id) {
                found = const_cast<Node*>(node);
                return false;
            }
        }
        return true;
    });
    return found;
}

std::vector<Node*> HtmlDocument::tappableElements() const {
    std::vector<Node*> found;
    walk(root_, [&](const Node* node) {
        if (node->isElement() &&
            ((node->tag == "a" && node->attribute("href")) || node->attribute("onclick"))) {
            found.push_back(const_cast<Node*>(node));
        }
        return true;
    });
    return found;
}

namespace {

// Appends `text` to `out` as long as `out` stays within `limit` bytes, cut
// at a character; false once the limit is reached.
bool appendWithin(std::string& out, const std::string& text, std::size_t limit) {
    if (out.size() + text.size() <= limit) {
        out += text;
        return true;
    }
    std::size_t take = limit > out.size() ? limit - out.size() : 0;
    while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    out.append(text, 0, take);
    return false;
}

}  // namespace

std::string HtmlDocument::textContent(const Node& node) {
    std::string text;
    if (!node.isElement()) {
        appendWithin(text, node.text, MaximumJoinBytes);
        return text;
    }
    text.reserve(std::min(textBytes(node), MaximumJoinBytes));
    bool room = true;
    walk(&node, [&](const Node* n) {
        if (room && !n->isElement()) room = appendWithin(text, n->text, MaximumJoinBytes);
        return room;
    });
    return text;
}

std::size_t HtmlDocument::textBytes(const Node& node) {
    std::size_t bytes = 0;
    walk(&node, [&](const Node* n) {
        if (!n->isElement()) bytes += n->text.size();
        return true;
    });
    return bytes;
}

std::string HtmlDocument::collapsedText(const Node& node) { return collapseWhitespace(textContent(node)); }

void HtmlDocument::setTextContent(Node& element, const std::string& text) {
    if (!element.isElement()) {
        element.text = text;
        return;
    }
    std::vector<Node*> removed;
    removed.swap(element.children);
    for (Node* child : removed) {
        child->parent = nullptr;
        freeSubtree(child);
    }
    if (text.empty()) return;
    Node* child = newNode(Node::Kind::Text);
    child->text = text;
    child->parent = &element;
    element.children.push_back(child);
}

std::vector<HtmlDocument::Line> HtmlDocument::visibleLines() const {
    std::vector<Line> lines;
    Line line;
    std::string pending;
    // The page's text taken so far, pending runs included: the page is cut
    // once it holds MaximumJoinBytes.
    std::size_t taken = 0;
    auto endRun = [&] {
        std::string text = collapseWhitespace(pending);
        if (!text.empty()) line.push_back(TextRun{std::move(text), nullptr});
        pending.clear();
    };
    auto endLine = [&] {
        endRun();
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
    };
    auto isTappable = [](const Node* node) {
        return (node->tag == "a" && node->attribute("href")) || node->attribute("onclick");
    };
    // (node, leaving): a block breaks the line when it is entered and left.
    std::vector<std::pair<const Node*, bool>> stack{{root_, false}};
    while (!stack.empty() && taken < MaximumJoinBytes) {
        auto [node, leaving] = stack.back();
        stack.pop_back();
        if (!node->isElement()) {
            const std::size_t before = pending.size();
            appendWithin(pending, node->text, pending.size() + (MaximumJoinBytes - taken));
            taken += pending.size() - before;
            if (pending.size() - before < node->text.size()) taken = MaximumJoinBytes;
            continue;
        }
        if (leaving) {
            endLine();
            continue;
        }
        if (isHidden(node->tag)) continue;
        if (node->tag == "br") {
            endLine();
            continue;
        }
        if (isTappable(node)) {
            endRun();
            std::string text;
            bool room = true;
            walk(node, [&](const Node* n) {
                if (room && !n->isElement()) room = appendWithin(text, n->text, MaximumJoinBytes - taken);
                return room;
            });
            taken = room ? taken + text.size() : MaximumJoinBytes;
            text = collapseWhitespace(text);
            if (!text.empty()) line.push_back(TextRun{std::move(text), const_cast<Node*>(node)});
            continue;
        }
        if (isBlock(node->tag)) {
            endLine();
            stack.emplace_back(node, true);
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.emplace_back(*it, false);
    }
    endLine();
    return lines;
}

std::string HtmlDocument::visibleText() const {
    std::string text;
    for (const Line& line : visibleLines()) {
        if (!text.empty()) text += '\n';
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i > 0) text += ' ';
            text += line[i].text;
        }
    }
    return text;
}

}  // namespace web
