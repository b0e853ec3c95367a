/*
 * Writes optional texts into JSON request parameters through operator[], which adds a missing key,
 * overwrites one already there and turns a null value into an object on the first store.
 */
#include "sdk/NetWoring/NetWorkManager/NSMutableDictionary+HTTP.h"

void setObjectForField(nlohmann::json& parameters, const std::optional<std::string>& value,
                       const std::string& key) {
    parameters[key] = value ? *value : std::string();
}

void setObjectForFKField(nlohmann::json& parameters, const std::optional<std::string>& value,
                         const std::string& key) {
    if (value) parameters[key] = *value;
    else parameters[key] = nullptr;
}

void setObjectForTMField(nlohmann::json& parameters, const std::optional<std::string>& value,
                         const std::string& key) {
    if (value) parameters[key] = *value;
    else parameters[key] = 0;
}

void setObjectForOPField(nlohmann::json& parameters, const std::optional<std::string>& value,
                         const std::string& key) {
    // The test comes before operator[], because operator[] alone would create the key with a null
    // value.
    if (value) parameters[key] = *value;
}
