/*
 * Copies eight values from "data" under their full names, which are case-sensitive. A missing one
 * is left absent, and nothing here checks that the set is complete.
 */
#include "sdk/NetWoring/Model/QQPayInfo.h"

std::shared_ptr<QQPayInfo> QQPayInfo::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<QQPayInfo>();
    const nlohmann::json& data = valueAt(dic, "data");
    model->setAppId(textAt(data, "appId"));
    model->setBargainorId(textAt(data, "bargainorId"));
    model->setNonce(textAt(data, "nonce"));
    model->setPubAcc(textAt(data, "pubAcc"));
    model->setSig(textAt(data, "sig"));
    model->setSigType(textAt(data, "sigType"));
    model->setTimeStamp(textAt(data, "timeStamp"));
    model->setTokenId(textAt(data, "tokenId"));
    return model;
}
