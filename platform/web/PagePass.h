// The page pass: one pass over a page's markup, ahead of the HTML parser,
// that follows its tags with the tokenizer's rules and a model of the tree
// builder's stack of open elements, and counts the steps the parser will take
// walking its stack and its list of formatting elements. It never changes
// what the parser builds: it says how much of the page the parser reads
// (all of it, unless the steps pass the page's budget) and mends the one
// thing the parser does wrong when it keeps no error records (see Reading).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class PagePass {
public:
    struct Reading {
        // The bytes of the page the parser reads: all of them, or those
        // before the first token that takes the steps past the budget.
        std::size_t end = 0;
        // The parser's stack and list steps counted over those bytes.
        std::size_t steps = 0;
        // The attributes of the start tags in those bytes (a repeated name
        // once), each of which the parser keeps.
        std::size_t attributes = 0;
        // The page with its repeated attributes blanked, when it has any.
        // The parser keeps the first of a repeated name; run without error
        // records, gumbo 0.10 then glues a repeated name that has no value
        // onto the next attribute's ("download download href=..." becomes
        // "downloadhref"). Blanking the repeats (form feeds, line breaks
        // kept) gives the tree it builds with its records on, at the same
        // offsets. Only start tags are blanked: an end tag's attributes go.
        std::optional<std::string> mended;
        // The bytes blanked, in page order, with the "<" of the tag each is
        // in. They are where the pass reads tags; a page can put the parser
        // in a state that the pass does not follow (text where the pass
        // reads a tag), and then a blank changes the page (see
        // HtmlDocument::parse).
        struct Blank {
            std::size_t from = 0;
            std::size_t to = 0;
            std::size_t tag = 0;
        };
        std::vector<Blank> blanked;
        // By byte: whether a start tag that the pass read, with attributes,
        // begins there. Its repeats are blanked; a tag the parser reads that
        // the pass does not (in what the pass takes for a script's text, say)
        // is not, and the parser may glue its names.
        std::vector<bool> readTags;
        // Whether the page has an html or body start tag that the pass did
        // not read and that the parser may: the parser merges such a tag's
        // attributes into the element made before, where they leave no trace
        // if they are glued. Set for one of two attributes or more, for one
        // that holds a blank, and for one that runs into the next.
        bool unreadMerge = false;
    };

    // Whether the start tag whose "<" is at `at` is an html or body tag,
    // which the parser merges into the element made before once there is one.
    static bool mergesAttributes(std::string_view page, std::size_t at);

    // Reads `page`, stopping at the first token whose steps would pass
    // `stepBudget`.
    static Reading read(std::string_view page, std::size_t stepBudget);
};

}  // namespace web
