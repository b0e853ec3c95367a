// A property-list value: string, integer, real, boolean, date, data, array or
// dictionary, the kinds the platform's property lists (Info.plist, the user
// defaults file) hold. JSON lacks dates and data; toJson() writes a date as its
// seconds since 1970 and data as standard base64 text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bytes.h"

namespace foundation {

class PlistValue {
public:
    enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    using Array = std::vector<PlistValue>;
    // Keys sorted, as the platform writes them.
    using Dictionary = std::map<std::string, PlistValue>;

    // A point in time, seconds since 1970-01-01 UTC (distinct from Real).
    struct Date {
        double secondsSince1970 = 0;
        bool operator==(const Date&) const = default;
    };

    // An empty string.
    PlistValue() : value_(std::string()) {}
    PlistValue(std::string s) : value_(std::move(s)) {}
    PlistValue(const char* s) : value_(std::string(s ? s : "")) {}
    PlistValue(std::string_view s) : value_(std::string(s)) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    PlistValue(T i) : value_(static_cast<std::int64_t>(i)) {}
    PlistValue(double d) : value_(d) {}
    PlistValue(bool b) : value_(b) {}
    PlistValue(Date d) : value_(d) {}
    PlistValue(Bytes data) : value_(std::move(data)) {}
    PlistValue(Array a) : value_(std::move(a)) {}
    PlistValue(Dictionary d) : value_(std::move(d)) {}

    static PlistValue date(double secondsSince1970) { return PlistValue(Date{secondsSince1970}); }
    static PlistValue array() { return PlistValue(Array{}); }
    static PlistValue dictionary() { return PlistValue(Dictionary{}); }

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    // Integer or real.
    bool isNumber() const { return isInteger() || isReal(); }

    // Strict accessors: the value when it is of that kind, else nothing.
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> asInteger() const;
    // Real, or an integer widened to real.
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    // Seconds since 1970.
    std::optional<double> asDate() const;
    const Bytes* asData() const { return std::get_if<Bytes>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    Array* asArray() { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&value_); }

    // Dictionary entry by key, or null when this is not a dictionary or has no
    // such key.
    const PlistValue* find(const std::string& key) const;
    // Text of a dictionary entry when it is a string.
    std::optional<std::string> stringAt(const std::string& key) const;
    // Array element, or null when out of range or not an array.
    const PlistValue* at(std::size_t index) const;
    // Elements of an array or entries of a dictionary; 0 for scalars.
    std::size_t size() const;

    // Dictionary only (turns any other value into an empty dictionary first):
    // the entry for `key`, made (as an empty string) when missing.
    PlistValue& operator[](const std::string& key);

    bool operator==(const PlistValue& other) const { return value_ == other.value_; }

    // JSON form: string, number, boolean, array and object as themselves; a date
    // as its seconds since 1970 (a number); data as standard base64 text.
    nlohmann::json toJson() const;
    // Plist form of JSON: strings, booleans, arrays and objects as themselves;
    // integral numbers as integers (unsigned ones above the signed range as
    // reals), other numbers as reals. JSON null has no plist form: a null at the
    // top gives nothing, and null elements and entries are left out.
    static std::optional<PlistValue> fromJson(const nlohmann::json& json);

private:
    std::variant<std::string, std::int64_t, double, bool, Date, Bytes, Array, Dictionary> value_;
};

}  // namespace foundation
