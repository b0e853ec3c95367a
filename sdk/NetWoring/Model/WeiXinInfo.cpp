/*
 * Copies seven entries of the answer's "data" object into the fields of the same names; nothing is
 * checked here, so readers must test each optional before use.
 */
#include "sdk/NetWoring/Model/WeiXinInfo.h"

std::shared_ptr<WeiXinInfo> WeiXinInfo::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<WeiXinInfo>();
    const nlohmann::json& data = valueAt(dic, "data");
    model->setAppid(textAt(data, "appid"));
    model->setNoncestr(textAt(data, "noncestr"));
    model->setPackage(textAt(data, "package"));
    model->setPartnerid(textAt(data, "partnerid"));
    model->setPrepayid(textAt(data, "prepayid"));
    model->setSign(textAt(data, "sign"));
    model->setTimestamp(textAt(data, "timestamp"));
    return model;
}
