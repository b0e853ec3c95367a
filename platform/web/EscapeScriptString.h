// Writing a text into a script as the content of a string literal, so that
// the script receives exactly that text and nothing in it can end the literal
// or start other script.
#pragma once

#include <string>
#include <string_view>

namespace web {

// The content of a single- or double-quoted ECMAScript string literal that
// stands for `text`: backslash, both quote characters and every line
// terminator (LF, CR, U+2028, U+2029) become backslash sequences; other
// control characters become \uXXXX. For example "javascript:login('" +
// escapeScriptString(name) + "')" passes `name` to the page's login function.
std::string escapeScriptString(std::string_view text);

}  // namespace web
