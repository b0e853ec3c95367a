#include "sdk/NetWoring/Model/KVBASEResponse.h"

std::shared_ptr<KVBASEResponse> KVBASEResponse::responseWithDic(const nlohmann::json&) {
    return std::make_shared<KVBASEResponse>();
}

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
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
