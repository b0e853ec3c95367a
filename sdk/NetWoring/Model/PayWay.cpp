/*
 * Builds a parent from the named keys "code" and "msg", then one child per "data" entry from the
 * letters "a" and "b".
 */
#include "sdk/NetWoring/Model/PayWay.h"

std::shared_ptr<PayWay> PayWay::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<PayWay>();
    model->setCode(textAt(dic, "code"));
    model->setMesage(textAt(dic, "msg"));
    std::vector<std::shared_ptr<PayWay>> items;
    const nlohmann::json& data = valueAt(dic, "data");
    if (data.is_array()) {
        for (const auto& entry : data) {
            // An entry that is not an object still yields an item, with both fields absent, so
            // positions match the server's list.
            auto item = std::make_shared<PayWay>();
            item->setCode(textAt(entry, "a"));
            item->setMesage(textAt(entry, "b"));
            items.push_back(std::move(item));
        }
    }
    // Set outside the array test, so an answer without a list gives an empty vector.
    model->setData(std::move(items));
    return model;
}
