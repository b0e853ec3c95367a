/*
 * Fills one contact model from a list, using the last entry and ignoring those before it.
 */
#include "sdk/NetWoring/Model/HelpQQAndTel.h"

std::shared_ptr<HelpQQAndTel> HelpQQAndTel::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<HelpQQAndTel>();
    const nlohmann::json& data = valueAt(dic, "data");
    // The empty check must come before back(), which is undefined on an empty array; the caller
    // then gets a model with absent fields, not a null pointer.
    if (!data.is_array() || data.empty()) return model;
    const nlohmann::json& last = data.back();
    model->setQQ(textAt(last, "b"));
    model->setTEL(textAt(last, "a"));
    model->setMesage(textAt(last, "d"));
    model->setMzbRate(textAt(last, "c"));
    model->setLibaoShow(textAt(last, "e"));
    return model;
}
