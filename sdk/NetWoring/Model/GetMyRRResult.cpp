/*
 * Takes the balance from "b" and keeps it as text; a numeric 100 in the answer becomes "100".
 */
#include "sdk/NetWoring/Model/GetMyRRResult.h"

std::shared_ptr<GetMyRRResult> GetMyRRResult::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<GetMyRRResult>();
    model->setCode(textAt(dic, "a"));
    model->setRB(textAt(dic, "b"));
    model->setMesage(textAt(dic, "c"));
    return model;
}
