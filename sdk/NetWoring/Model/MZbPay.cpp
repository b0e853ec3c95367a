/*
 * Maps three top-level letters to a payment model: "b" is the order id, "c" the message.
 */
#include "sdk/NetWoring/Model/MZbPay.h"

std::shared_ptr<MZbPay> MZbPay::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<MZbPay>();
    model->setCode(textAt(dic, "a"));
    model->setMesage(textAt(dic, "c"));
    model->setOrderID(textAt(dic, "b"));
    return model;
}
