#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/TextEncoding.h"

namespace foundation {
namespace {

// libplist counts dates from 2001-01-01 UTC.
constexpr double kPlistEpochOffset = 978307200.0;
// The deepest level a value may sit at (the top value at level 0). Anything
// deeper is refused, both before libplist reads the bytes (it recurses once per
// level) and while converting what it read.
constexpr int kMaxDepth = 512;

// The most values a binary property list may unfold into. libplist copies an
// object each time it is referenced, so a few bytes of shared references can
// unfold into millions of values.
constexpr std::uint64_t kMaxValues = 1000000;

constexpr const char* kTooDeep = "property list nested too deeply";
constexpr const char* kNotText = "property list holds text that is not UTF-8";
constexpr const char* kTooLarge = "property list unfolds into too many values";
constexpr const char* kUnreadable = "not a readable property list (damaged or of an unknown format)";

enum class Nesting { Fine, TooDeep, TooLarge, Damaged };

std::uint64_t readBigEndian(const unsigned char* p, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

// The object table of a binary property list: "bplist00", the objects, a
// table of their offsets, and a 32-byte trailer giving the widths of offsets
// and references, the number of objects, the top object and where the offset
// table starts. Every read is bounds-checked.
class BinaryObjects {
public:
    static constexpr std::size_t HeaderSize = 8;
    static constexpr std::size_t TrailerSize = 32;

    explicit BinaryObjects(std::string_view bytes) : data_(reinterpret_cast<const unsigned char*>(bytes.data())) {
        if (bytes.size() < HeaderSize + TrailerSize) return;
        end_ = bytes.size() - TrailerSize;
        const unsigned char* trailer = data_ + end_;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = readBigEndian(trailer + 8, 8);
        top_ = readBigEndian(trailer + 16, 8);
        table_ = readBigEndian(trailer + 24, 8);
        valid_ = offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && count_ > 0 &&
                 top_ < count_ && table_ >= HeaderSize && table_ <= end_ && count_ <= (end_ - table_) / offsetSize_;
    }

    bool valid() const { return valid_; }
    std::uint64_t count() const { return count_; }
    std::uint64_t top() const { return top_; }
    unsigned refSize() const { return refSize_; }

    // The references held by object `index`: the members of an array or set,
    // the keys then the values of a dictionary, none for any other object.
    // False when the object cannot be read, or is a text holding a NUL.
    bool members(std::uint64_t index, const unsigned char*& refs, std::uint64_t& refCount) const {
        refs = nullptr;
        refCount = 0;
        std::uint64_t at = readBigEndian(data_ + table_ + index * offsetSize_, offsetSize_);
        if (at < HeaderSize || at >= end_) return false;
        const unsigned kind = data_[at] >> 4;
        const bool dictionary = kind == 0xD;
        std::uint64_t size = 0;
        if (kind == 0x5 || kind == 0x6) return textReadable(at, kind == 0x6 ? 2 : 1);
        if (kind != 0xA && kind != 0xC && !dictionary) return true;  // not a container
        if (!sizeAt(at, size)) return false;
        if (size > (end_ - at) / refSize_ / (dictionary ? 2 : 1)) return false;
        refs = data_ + at;
        refCount = dictionary ? size * 2 : size;
        return true;
    }

private:
    // The count of an object's marker at `at`; `at` moves past it.
    bool sizeAt(std::uint64_t& at, std::uint64_t& size) const {
        size = data_[at] & 0x0F;
        ++at;
        if (size == 0x0F) {  // the size follows as an integer object
            if (at >= end_ || (data_[at] >> 4) != 0x1 || (data_[at] & 0x0F) > 3) return false;
            const unsigned width = 1u << (data_[at] & 0x0F);
            ++at;
            if (width > end_ - at) return false;
            size = readBigEndian(data_ + at, width);
            at += width;
        }
        return true;
    }

    // Whether a text object (ASCII, or UTF-16 with `unit` 2) holds no NUL
    // character: libplist stops a dictionary key at a NUL and then fails an
    // assertion, ending the process.
    bool textReadable(std::uint64_t at, unsigned unit) const {
        std::uint64_t count = 0;
        if (!sizeAt(at, count) || count > (end_ - at) / unit) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* p = data_ + at + i * unit;
            if (p[0] == 0 && (unit == 1 || p[1] == 0)) return false;
        }
        return true;
    }

public:

private:
    const unsigned char* data_;
    std::size_t end_ = 0;  // where the trailer starts
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;
    bool valid_ = false;
};

// How deeply the values of a binary property list nest, and how many values it
// unfolds into, found by walking its object table with a path of at most
// kMaxDepth + 1 steps instead of recursion. An object reached twice is walked
// once (its height and its count of values are remembered); a container that
// holds itself nests without end.
Nesting binaryNesting(std::string_view bytes) {
    BinaryObjects objects(bytes);
    if (!objects.valid()) return Nesting::Damaged;
    constexpr int Unknown = -1;
    constexpr int OnPath = -2;
    // Per object: how many levels lie below it, once walked.
    std::vector<int> height(objects.count(), Unknown);
    // Per object: how many values it unfolds into (itself included), once walked.
    std::vector<std::uint64_t> values(objects.count(), 0);
    struct Step {
        std::uint64_t index;
        const unsigned char* refs;
        std::uint64_t refCount;
        std::uint64_t next;
        int height;
        std::uint64_t values;
    };
    std::vector<Step> path;
    auto enter = [&](std::uint64_t index) {
        Step step{index, nullptr, 0, 0, 0, 1};
        if (!objects.members(index, step.refs, step.refCount)) return false;
        height[index] = OnPath;
        path.push_back(step);
        return true;
    };
    if (!enter(objects.top())) return Nesting::Damaged;
    while (!path.empty()) {
        Step& step = path.back();
        if (step.next == step.refCount) {
            const int below = step.height;
            const std::uint64_t unfolded = step.values;
            height[step.index] = below;
            values[step.index] = unfolded;
            path.pop_back();
            if (!path.empty()) {
                path.back().height = std::max(path.back().height, below + 1);
                path.back().values += unfolded;
                if (path.back().values > kMaxValues) return Nesting::TooLarge;
            }
            continue;
        }
        const std::uint64_t member = readBigEndian(step.refs + step.next++ * objects.refSize(), objects.refSize());
        if (member >= objects.count()) return Nesting::Damaged;
        const auto level = static_cast<int>(path.size());
        if (height[member] == OnPath) return Nesting::TooDeep;
        if (height[member] >= 0) {
            if (level + height[member] > kMaxDepth) return Nesting::TooDeep;
            step.height = std::max(step.height, height[member] + 1);
            step.values += values[member];
            if (step.values > kMaxValues) return Nesting::TooLarge;
            continue;
        }
        if (level > kMaxDepth) return Nesting::TooDeep;
        if (!enter(member)) return Nesting::Damaged;
    }
    return Nesting::Fine;
}

// Whether the <array> and <dict> elements of an XML property list nest more
// than kMaxDepth levels below the top one. libplist reads XML without
// recursion but frees what it read recursively, once per level. Comments,
// CDATA sections, processing instructions and the document type declaration
// are skipped as libplist skips them; an opening tag with anything but blanks
// after its name counts as open, and an odd closing tag closes nothing, so the
// count never falls short of libplist's.
bool xmlTooDeep(std::string_view text) {
    auto skipPast = [&](std::size_t from, std::string_view end) {
        auto found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    auto isNameCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
    };
    int open = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        std::string_view tag = text.substr(at);
        if (tag.starts_with("<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (tag.starts_with("<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (tag.starts_with("<?")) {
            at = skipPast(at + 2, "?>");
        } else if (tag.starts_with("<!")) {
            at = skipPast(at + 2, ">");
        } else {
            ++at;
            const bool closing = tag.starts_with("</");
            std::string_view name = tag.substr(closing ? 2 : 1);
            const std::size_t length = name.starts_with("array") ? 5 : name.starts_with("dict") ? 4 : 0;
            if (length == 0) continue;
            std::string_view after = name.substr(length);
            if (!after.empty() && isNameCharacter(after.front())) continue;  // another element ("<dictionary>")
            after.remove_prefix(std::min(after.size(), after.find_first_not_of(" \t\r\n")));
            if (closing) {
                if (after.starts_with(">") && open > 0) --open;
            } else if (!after.starts_with("/>") && ++open > kMaxDepth + 1) {
                return true;
            }
        }
    }
    return false;
}

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::optional<PlistValue> fromNode(plist_t node, int depth, std::string& error) {
    if (depth > kMaxDepth) {
        error = kTooDeep;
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
        std::string text(s ? s : "", s ? static_cast<std::size_t>(len) : 0);
        // A damaged binary list can hold bytes that are no text; such a value
        // could not be written back, and the next save would lose the file.
        if (!TextEncoding::isValidUtf8(text)) {
            error = kNotText;
            return std::nullopt;
        }
        return PlistValue(std::move(text));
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
            if (!TextEncoding::isValidUtf8(k)) {
                std::free(it);
                error = kNotText;
                return std::nullopt;
            }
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
    const bool binary = bytes.size() >= 8 && bytes.substr(0, 8) == "bplist00";
    const Nesting nesting = binary ? binaryNesting(bytes) : xmlTooDeep(bytes) ? Nesting::TooDeep : Nesting::Fine;
    if (nesting != Nesting::Fine) {
        result.error = nesting == Nesting::TooDeep ? kTooDeep : nesting == Nesting::TooLarge ? kTooLarge : kUnreadable;
        return result;
    }
    plist_t root = nullptr;
    const auto len = static_cast<uint32_t>(bytes.size());
    if (binary)
        plist_from_bin(bytes.data(), len, &root);
    else
        plist_from_xml(bytes.data(), len, &root);
    PlistPtr owner(root);
    if (!root) {
        result.error = kUnreadable;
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
