/*
 * Carries over a single value, "b" inside "data", as the inherited message; code stays absent.
 */
#include "sdk/NetWoring/Model/NotifyServer.h"

std::shared_ptr<NotifyServer> NotifyServer::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<NotifyServer>();
    const nlohmann::json& data = valueAt(dic, "data");
    model->setMesage(textAt(data, "b"));
    return model;
}
