/*
 * Fills the inherited code from "a" and the message from "b", nothing else.
 */
#include "sdk/NetWoring/Model/LoginOut.h"

std::shared_ptr<LoginOut> LoginOut::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<LoginOut>();
    model->setCode(textAt(dic, "a"));
    model->setMesage(textAt(dic, "b"));
    return model;
}
