/*
 * Fields sit in one vector that is searched from the front. set() and add() both look for the name
 * first and append only when it is missing, so no two entries have names that differ only in case,
 * and a lookup can stop at its first match. addLine() cuts a raw line into trimmed views and
 * passes owned copies to add().
 */
#include "platform/net/HeaderFields.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

// Field names are ASCII tokens: they compare with ASCII case folding.
char foldedCase(char c) {
    // Unlike std::tolower, this does not depend on the locale; bytes outside A-Z compare exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldedCase(x) == foldedCase(y); });
}

bool isHTTPSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view HeaderFields::trimmed(std::string_view text) {
    // For " a b \r\n", begin stops at 1 and end at 4, giving "a b"; text of blanks only gives an
    // empty view.
    std::size_t begin = 0, end = text.size();
    while (begin < end && isHTTPSpace(text[begin])) ++begin;
    while (end > begin && isHTTPSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

HeaderFields::HeaderFields(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

std::vector<HeaderFields::Field>::iterator HeaderFields::find(std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
}

std::optional<std::string> HeaderFields::value(std::string_view name) const {
    if (auto found = valueView(name)) return std::string(*found);
    return std::nullopt;
}

std::optional<std::string_view> HeaderFields::valueView(std::string_view name) const {
    for (const auto& field : fields_)
        if (sameName(field.first, name)) return std::string_view(field.second);
    return std::nullopt;
}

void HeaderFields::set(std::string name, std::string value) {
    // A replaced field keeps its position and the spelling of its first name.
    auto it = find(name);
    if (it != fields_.end())
        it->second = std::move(value);
    else
        fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderFields::add(std::string name, std::string value) {
    auto it = find(name);
    if (it != fields_.end())
        it->second += ", " + value;
    else
        fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderFields::remove(std::string_view name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); }),
                  fields_.end());
}

void HeaderFields::addLine(std::string_view line) {
    std::string_view field = trimmed(line);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) return;
    add(std::string(trimmed(field.substr(0, colon))), std::string(trimmed(field.substr(colon + 1))));
}

std::string HeaderFields::trim(std::string_view text) {
    return std::string(trimmed(text));
}

}  // namespace net
