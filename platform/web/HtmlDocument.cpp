#include "platform/web/HtmlDocument.h"

#include <algorithm>
#include <cctype>

#include <gumbo.h>

namespace web {

namespace {

using Node = HtmlDocument::Node;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isAsciiSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return lower(std::string(piece.data, piece.length));
}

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
    std::string value = lower(collapseWhitespace(*type));
    static const char* const kTypes[] = {"",
                                         "text/javascript",
                                         "application/javascript",
                                         "application/x-javascript",
                                         "text/ecmascript",
                                         "application/ecmascript",
                                         "text/jscript"};
    return std::find(std::begin(kTypes), std::end(kTypes), value) != std::end(kTypes);
}

bool isBlock(const std::string& tag) {
    static const char* const kBlocks[] = {
        "address", "article", "aside", "blockquote", "body", "dd", "div", "dl", "dt", "fieldset",
        "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
        "hr", "html", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tr", "ul"};
    return std::find(std::begin(kBlocks), std::end(kBlocks), tag) != std::end(kBlocks);
}

bool isHidden(const std::string& tag) {
    return tag == "head" || tag == "script" || tag == "style" || tag == "title" || tag == "template" ||
           tag == "noscript";
}

}  // namespace

std::optional<std::string> Node::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    return std::nullopt;
}

Node* HtmlDocument::newNode(Node::Kind kind) {
    nodes_.push_back(std::make_unique<Node>());
    nodes_.back()->kind = kind;
    return nodes_.back().get();
}

std::shared_ptr<HtmlDocument> HtmlDocument::parse(std::string_view html) {
    std::shared_ptr<HtmlDocument> document(new HtmlDocument());
    document->root_ = document->newNode(Node::Kind::Element);
    document->root_->tag = "#document";

    // Parse errors are not wanted, and recording them costs gumbo a copy of the
    // open-element stack per error: quadratic time and memory for deeply nested
    // markup, which a page left unclosed is.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::vector<std::pair<const GumboNode*, Node*>> stack;
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = top.length; i > 0; --i) {
        stack.emplace_back(static_cast<const GumboNode*>(top.data[i - 1]), document->root_);
    }
    while (!stack.empty()) {
        auto [source, parent] = stack.back();
        stack.pop_back();
        Node* node = nullptr;
        switch (source->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& element = source->v.element;
                node = document->newNode(Node::Kind::Element);
                node->tag = tagName(element);
                node->line = static_cast<int>(element.start_pos.line);
                for (unsigned i = 0; i < element.attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                    node->attributes.emplace_back(lower(attribute->name), attribute->value);
                }
                for (unsigned i = element.children.length; i > 0; --i) {
                    stack.emplace_back(static_cast<const GumboNode*>(element.children.data[i - 1]), node);
                }
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                node = document->newNode(Node::Kind::Text);
                node->text = source->v.text.text ? source->v.text.text : "";
                node->line = static_cast<int>(source->v.text.start_pos.line);
                break;
            default:  // comments and the document node carry nothing a page shows
                break;
        }
        if (!node) continue;
        node->parent = parent;
        parent->children.push_back(node);
    }
    gumbo_destroy_output(&options, output);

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

std::string HtmlDocument::textContent(const Node& node) {
    if (!node.isElement()) return node.text;
    std::string text;
    walk(&node, [&](const Node* n) {
        if (!n->isElement()) text += n->text;
        return true;
    });
    return text;
}

std::string HtmlDocument::collapsedText(const Node& node) { return collapseWhitespace(textContent(node)); }

void HtmlDocument::setTextContent(Node& element, const std::string& text) {
    if (!element.isElement()) {
        element.text = text;
        return;
    }
    for (Node* child : element.children) child->parent = nullptr;
    element.children.clear();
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
    while (!stack.empty()) {
        auto [node, leaving] = stack.back();
        stack.pop_back();
        if (!node->isElement()) {
            pending += node->text;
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
            std::string text = collapsedText(*node);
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
