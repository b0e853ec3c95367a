/*
 * Fills the model from the answer's "data" object; under "b" only the text "0" means no update, so
 * the number 0 asks for one.
 */
#include "sdk/NetWoring/Model/VersionInfo.h"

std::shared_ptr<VersionInfo> VersionInfo::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<VersionInfo>();
    const nlohmann::json& data = valueAt(dic, "data");
    model->setUpUrl(textAt(data, "c"));
    const nlohmann::json& b = valueAt(data, "b");
    model->setIsNeedUpdate(!(b.is_string() && b.get<std::string>() == "0"));
    model->setGameVersion(textAt(data, "d"));
    return model;
}
