/*
 * Copies six top-level letters into a login model. The message comes from "g", and "f" is not
 * read.
 */
#include "sdk/NetWoring/Model/LoginResult.h"

std::shared_ptr<LoginResult> LoginResult::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<LoginResult>();
    model->setCode(textAt(dic, "a"));
    model->setUserName(textAt(dic, "b"));
    model->setUrserPwd(textAt(dic, "c"));
    model->setSign(textAt(dic, "d"));
    model->setSinceTime(textAt(dic, "e"));
    model->setMesage(textAt(dic, "g"));
    return model;
}
