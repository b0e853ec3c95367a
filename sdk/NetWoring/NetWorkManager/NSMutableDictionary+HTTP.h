// The request-parameter setters: each stores the value under the key when a
// value is given, and differs only in what an absent value stores.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Absent: "" (the field is always sent).
void setObjectForField(nlohmann::json& parameters, const std::optional<std::string>& value,
                       const std::string& key);
// Absent: the JSON null value.
void setObjectForFKField(nlohmann::json& parameters, const std::optional<std::string>& value,
                         const std::string& key);
// Absent: the number 0.
void setObjectForTMField(nlohmann::json& parameters, const std::optional<std::string>& value,
                         const std::string& key);
// Absent: nothing; an entry already under the key stays.
void setObjectForOPField(nlohmann::json& parameters, const std::optional<std::string>& value,
                         const std::string& key);
