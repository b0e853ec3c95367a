/*
 * Turns loosely typed JSON answers into text and integers for the response models. Lookups go
 * through valueAt, which maps a missing key or a non-object to a shared null, so the readers need
 * no checks of their own and can be chained on nested values. textAt keeps absence visible, while
 * integerAt folds it into 0.
 */
#include "sdk/NetWoring/Model/KVBASEResponse.h"

#include <climits>
#include <cmath>
#include <cstdint>

std::shared_ptr<KVBASEResponse> KVBASEResponse::responseWithDic(const nlohmann::json&) {
    return std::make_shared<KVBASEResponse>();
}

// The reference points into `dic` or at the static null, so `dic` must outlive it; do not pass a
// temporary and keep the result.
const nlohmann::json& KVBASEResponse::valueAt(const nlohmann::json& dic, const char* key) {
    static const nlohmann::json none;
    if (!dic.is_object()) return none;
    auto it = dic.find(key);
    return it == dic.end() ? none : *it;
}

std::optional<std::string> KVBASEResponse::textAt(const nlohmann::json& dic, const char* key) {
    const nlohmann::json& value = valueAt(dic, key);
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    // A whole number written with a fraction ("1700000123.0") is still its
    // decimal digits: the WeChat time stamp travels on as an integer.
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // Below 2^53 a double holds whole numbers exactly, so the cast loses nothing. 0.5 or 1e16
        // fails the test and is written by dump below.
        if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0)
            return std::to_string(static_cast<std::int64_t>(v));
    }
    // The replace handler substitutes invalid UTF-8 inside an object or list, where the default
    // handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

long KVBASEResponse::integerAt(const nlohmann::json& dic, const char* key) {
    const nlohmann::json& value = valueAt(dic, key);
    // Limits are tested before the cast, since converting an out-of-range double to an integer is
    // undefined.
    auto clamp = [](double v) -> long {
        if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
        if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
        return static_cast<long>(v);
    };
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        // Unsigned values also count as integers; read as int64, one above its maximum would turn
        // negative and clamp to the wrong end.
        if (value.is_number_unsigned()) return clamp(static_cast<double>(value.get<std::uint64_t>()));
        std::int64_t v = value.get<std::int64_t>();
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<long>(v);
    }
    if (value.is_number_float()) {
        double v = value.get<double>();
        // NaN fails both comparisons in clamp and would reach the cast, so it is caught here.
        return v != v ? 0 : clamp(v);
    }
    if (!value.is_string()) return 0;
    const std::string& text = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t v = 0;
    // Digits stop being added once v passes 2147483648, which keeps v far from int64 overflow:
    // "99999999999" stops at 9999999999 and is returned as 2147483647. Text without leading digits
    // gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v <= static_cast<std::int64_t>(INT_MAX) + 1) v = v * 10 + (text[i] - '0');
    if (negative) v = -v;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<long>(v);
}

// Stricter than comparing textAt with "1": the number 1 and the boolean true fail here.
bool KVBASEResponse::isTextOne(const nlohmann::json& dic, const char* key) {
    const nlohmann::json& value = valueAt(dic, key);
    return value.is_string() && value.get_ref<const std::string&>() == "1";
}
