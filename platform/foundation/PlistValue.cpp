/*
 * Implements the checked reads, lookups and JSON conversion of a variant-backed value tree. Reads
 * of the wrong kind come back as an empty optional or null pointer, so lookups can be tested
 * without checking the kind first. Subscripting by key is the exception, since it can change the
 * value. The JSON conversions recurse through arrays and dictionaries, and a round trip loses
 * kinds: a date returns as a real, data as a string.
 */
#include "platform/foundation/PlistValue.h"

#include <limits>

#include "platform/foundation/Digest.h"

namespace foundation {

std::optional<std::int64_t> PlistValue::asInteger() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    return std::nullopt;
}

std::optional<double> PlistValue::asReal() const {
    if (auto* d = std::get_if<double>(&value_)) return *d;
    // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.0.
    if (auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<bool> PlistValue::asBoolean() const {
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<double> PlistValue::asDate() const {
    if (auto* d = std::get_if<Date>(&value_)) return d->secondsSince1970;
    return std::nullopt;
}

const PlistValue* PlistValue::find(const std::string& key) const {
    const Dictionary* d = asDictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

std::optional<std::string> PlistValue::stringAt(const std::string& key) const {
    const PlistValue* v = find(key);
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString();
}

const PlistValue* PlistValue::at(std::size_t index) const {
    const Array* a = asArray();
    if (!a || index >= a->size()) return nullptr;
    // Points into the vector itself, so growing or replacing the array invalidates it.
    return &(*a)[index];
}

std::size_t PlistValue::size() const {
    if (auto* a = asArray()) return a->size();
    if (auto* d = asDictionary()) return d->size();
    return 0;
}

PlistValue& PlistValue::operator[](const std::string& key) {
    // Whatever a non-dictionary held is discarded here, along with pointers into it; without this
    // step std::get below would throw.
    if (!isDictionary()) value_ = Dictionary{};
    return std::get<Dictionary>(value_)[key];
}

nlohmann::json PlistValue::toJson() const {
    // type() is the variant's index cast to Type, so the enum and the variant's alternatives must
    // keep the same order.
    switch (type()) {
    case Type::String: return *asString();
    case Type::Integer: return *asInteger();
    case Type::Real: return std::get<double>(value_);
    case Type::Boolean: return *asBoolean();
    case Type::Date: return *asDate();
    case Type::Data: return Digest::base64Encode(*asData());
    case Type::Array: {
        // Made explicitly so that an empty array gives [] and not null.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : *asArray()) out.push_back(v.toJson());
        return out;
    }
    case Type::Dictionary: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : *asDictionary()) out[k] = v.toJson();
        return out;
    }
    }
    return nullptr;
}

std::optional<PlistValue> PlistValue::fromJson(const nlohmann::json& json) {
    using V = nlohmann::json::value_t;
    switch (json.type()) {
    case V::string: return PlistValue(json.get<std::string>());
    case V::boolean: return PlistValue(json.get<bool>());
    case V::number_integer: return PlistValue(json.get<std::int64_t>());
    case V::number_unsigned: {
        auto u = json.get<std::uint64_t>();
        // 9223372036854775807 still fits and stays an integer; 9223372036854775808 becomes a real,
        // where neighbouring values can round together.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return PlistValue(static_cast<std::int64_t>(u));
        return PlistValue(static_cast<double>(u));
    }
    case V::number_float: return PlistValue(json.get<double>());
    case V::array: {
        Array out;
        // Dropping a null shifts later elements: [1, null, 2] gives two elements, with 2 at index
        // 1.
        for (const auto& e : json)
            if (auto v = fromJson(e)) out.push_back(std::move(*v));
        return PlistValue(std::move(out));
    }
    case V::object: {
        Dictionary out;
        for (const auto& [k, e] : json.items())
            if (auto v = fromJson(e)) out.emplace(k, std::move(*v));
        return PlistValue(std::move(out));
    }
    case V::binary: {
        const auto& bin = json.get_binary();
        return PlistValue(Bytes(bin.begin(), bin.end()));
    }
    // Null and discarded JSON end here.
    default: return std::nullopt;
    }
}

}  // namespace foundation
