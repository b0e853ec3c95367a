// Whether two JSON values are the same in every respect, the kind of each
// number included (nlohmann's == takes 1 as an unsigned number and 1 as a
// signed one for equal).
#pragma once

#include <nlohmann/json.hpp>

namespace testsupport {

inline bool sameJSON(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !sameJSON(*x, *y)) return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJSON(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace testsupport
