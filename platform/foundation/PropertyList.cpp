#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/foundation/Files.h"

namespace foundation {
namespace {

// libplist counts dates from 2001-01-01 UTC.
constexpr double kPlistEpochOffset = 978307200.0;
// Nesting deeper than this is treated as damage rather than recursed into.
constexpr int kMaxDepth = 512;

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::optional<PlistValue> fromNode(plist_t node, int depth, std::string& error) {
    if (depth > kMaxDepth) {
        error = "property list nested too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Negative integers are stored as their two's complement.
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PlistValue(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        return PlistValue(std::string(s ? s : "", s ? static_cast<std::size_t>(len) : 0));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return PlistValue::date(static_cast<double>(sec) + usec / 1e6 + kPlistEpochOffset);
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        auto* b = reinterpret_cast<const std::uint8_t*>(p);
        return PlistValue(p ? Bytes(b, b + len) : Bytes{});
    }
    case PLIST_ARRAY: {
        PlistValue::Array out;
        uint32_t n = plist_array_get_size(node);
        out.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto v = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        return PlistValue(std::move(out));
    }
    case PLIST_DICT: {
        PlistValue::Dictionary out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return PlistValue(std::move(out));
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            auto v = fromNode(item, depth + 1, error);
            if (!v) {
                std::free(it);
                return std::nullopt;
            }
            out.insert_or_assign(std::move(k), std::move(*v));
        }
        std::free(it);
        return PlistValue(std::move(out));
    }
    default:
        error = "property list holds a value of unknown kind";
        return std::nullopt;
    }
}

plist_t toNode(const PlistValue& value) {
    using T = PlistValue::Type;
    switch (value.type()) {
    case T::String: return plist_new_string(value.asString()->c_str());
    case T::Integer: return plist_new_uint(static_cast<uint64_t>(*value.asInteger()));
    case T::Real: return plist_new_real(*value.asReal());
    case T::Boolean: return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case T::Date: {
        double t = *value.asDate() - kPlistEpochOffset;
        double whole = std::floor(t);
        long long usec = std::llround((t - whole) * 1e6);
        if (usec >= 1000000) {
            whole += 1;
            usec -= 1000000;
        }
        constexpr double lo = std::numeric_limits<int32_t>::min();
        constexpr double hi = std::numeric_limits<int32_t>::max();
        if (!(whole >= lo)) whole = lo;  // also catches NaN
        if (whole > hi) whole = hi;
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(usec));
    }
    case T::Data: {
        const Bytes& d = *value.asData();
        return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case T::Array: {
        plist_t a = plist_new_array();
        for (const auto& e : *value.asArray()) plist_array_append_item(a, toNode(e));
        return a;
    }
    case T::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [k, e] : *value.asDictionary()) plist_dict_set_item(d, k.c_str(), toNode(e));
        return d;
    }
    }
    return plist_new_string("");
}

}  // namespace

PlistReadResult PropertyList::parse(std::string_view bytes) {
    PlistReadResult result;
    if (bytes.empty()) {
        result.error = "empty property list";
        return result;
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        result.error = "property list too large";
        return result;
    }
    plist_t root = nullptr;
    const auto len = static_cast<uint32_t>(bytes.size());
    if (bytes.size() >= 8 && bytes.substr(0, 8) == "bplist00")
        plist_from_bin(bytes.data(), len, &root);
    else
        plist_from_xml(bytes.data(), len, &root);
    PlistPtr owner(root);
    if (!root) {
        result.error = "not a readable property list (damaged or of an unknown format)";
        return result;
    }
    std::string error;
    result.value = fromNode(root, 0, error);
    if (!result.value) result.error = error;
    return result;
}

PlistReadResult PropertyList::readFile(const std::string& path) {
    std::string error;
    auto bytes = files::readFile(path, &error);
    if (!bytes) return {std::nullopt, error};
    auto result = parse(*bytes);
    if (!result) result.error = "\"" + path + "\": " + result.error;
    return result;
}

std::string PropertyList::serialize(const PlistValue& value, PlistFormat format) {
    PlistPtr root(toNode(value));
    char* out = nullptr;
    uint32_t len = 0;
    std::string bytes;
    if (format == PlistFormat::Binary) {
        plist_to_bin(static_cast<plist_t>(root.get()), &out, &len);
        if (out) bytes.assign(out, len);
        plist_to_bin_free(out);
    } else {
        plist_to_xml(static_cast<plist_t>(root.get()), &out, &len);
        if (out) bytes.assign(out, len);
        plist_to_xml_free(out);
    }
    return bytes;
}

bool PropertyList::writeFile(const std::string& path, const PlistValue& value, PlistFormat format,
                             std::string* error) {
    std::string bytes = serialize(value, format);
    if (bytes.empty()) {
        if (error) *error = "could not encode the property list for \"" + path + "\"";
        return false;
    }
    return files::writeFileAtomically(path, bytes, error);
}

}  // namespace foundation
