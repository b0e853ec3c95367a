/*
 * Turns the "data" list into child items of the same class, in the server's order, under a parent
 * whose own record fields stay absent.
 */
#include "sdk/NetWoring/Model/OrderRecords.h"

std::shared_ptr<OrderRecords> OrderRecords::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<OrderRecords>();
    const nlohmann::json& data = valueAt(dic, "data");
    // No list leaves dataArray absent, whereas an empty list sets it to an empty vector.
    if (!data.is_array()) return model;
    std::vector<std::shared_ptr<OrderRecords>> items;
    for (const auto& entry : data) {
        auto item = std::make_shared<OrderRecords>();
        item->setOrderID(textAt(entry, "a"));
        item->setAmount(textAt(entry, "b"));
        item->setPaytype(textAt(entry, "paytype"));
        // "create_time" fills creatSinceTime, and creatTime comes from "d"; do not swap them.
        item->setCreatSinceTime(textAt(entry, "create_time"));
        item->setCreatTime(textAt(entry, "d"));
        items.push_back(std::move(item));
    }
    model->setDataArray(std::move(items));
    return model;
}
