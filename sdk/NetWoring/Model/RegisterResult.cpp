/*
 * Copies the top-level entries "a" to "f" of an answer into a new result, reading each through
 * textAt as optional text.
 */
#include "sdk/NetWoring/Model/RegisterResult.h"

std::shared_ptr<RegisterResult> RegisterResult::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<RegisterResult>();
    model->setCode(textAt(dic, "a"));
    model->setUserName(textAt(dic, "b"));
    model->setUrserPwd(textAt(dic, "c"));
    model->setMesage(textAt(dic, "d"));
    model->setSign(textAt(dic, "e"));
    model->setSinceTime(textAt(dic, "f"));
    return model;
}
