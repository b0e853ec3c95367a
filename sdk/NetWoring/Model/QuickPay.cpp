/*
 * Maps four top-level letters to a quick-pay model, with the page address in "b" and the order id
 * in "d".
 */
#include "sdk/NetWoring/Model/QuickPay.h"

std::shared_ptr<QuickPay> QuickPay::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<QuickPay>();
    model->setCode(textAt(dic, "a"));
    model->setUrl(textAt(dic, "b"));
    model->setMesage(textAt(dic, "c"));
    model->setOrderID(textAt(dic, "d"));
    return model;
}
