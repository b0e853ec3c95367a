// HTTP header fields: an ordered list of name/value pairs whose names compare
// without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class HeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    HeaderFields() = default;
    HeaderFields(std::initializer_list<Field> fields);

    // The value of the field `name` (any case), or nothing.
    std::optional<std::string> value(std::string_view name) const;
    // The same without a copy: a view of the value as the fields keep it,
    // valid until they change.
    std::optional<std::string_view> valueView(std::string_view name) const;
    // Set the field, replacing a field of the same name (any case) in place, or
    // appending it.
    void set(std::string name, std::string value);
    // Add a value: appended to an existing field of that name after ", " (the
    // way repeated fields of an answer are combined), or set as a new field.
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    // Add the field of one line of an answer's head as it comes off the wire
    // ("Name: value\r\n"): name and value trimmed (see trim()), combined with
    // an earlier field of that name as add() does. A line without a colon
    // adds nothing.
    void addLine(std::string_view line);
    // `text` without the HTTP whitespace (spaces, tabs, carriage returns and
    // line feeds) around it.
    static std::string trim(std::string_view text);
    // The same as a view into `text`.
    static std::string_view trimmed(std::string_view text);

    // Room for `count` fields before the list grows again.
    void reserve(std::size_t count) { fields_.reserve(count); }

    // Every field in order, names as first written.
    const std::vector<Field>& all() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

private:
    std::vector<Field> fields_;
    std::vector<Field>::iterator find(std::string_view name);
};

}  // namespace net
