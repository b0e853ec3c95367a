#include "platform/net/HeaderFields.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// `text` without the HTTP whitespace around it.
std::string_view trimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

HeaderFields::HeaderFields(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

std::vector<HeaderFields::Field>::iterator HeaderFields::find(std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
}

std::optional<std::string> HeaderFields::value(std::string_view name) const {
    for (const auto& field : fields_)
        if (sameName(field.first, name)) return field.second;
    return std::nullopt;
}

void HeaderFields::set(std::string name, std::string value) {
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
