/*
 * Builds a game-detail model from four letters inside the answer's "data" object; the inherited
 * code and message stay absent.
 */
#include "sdk/NetWoring/Model/GameDetail.h"

std::shared_ptr<GameDetail> GameDetail::responseWithDic(const nlohmann::json& dic) {
    auto model = std::make_shared<GameDetail>();
    // A missing or non-object "data" ends in absent fields, not an error, because both lookups
    // accept it.
    const nlohmann::json& data = valueAt(dic, "data");
    model->setIconURL(textAt(data, "a"));
    model->setDesc(textAt(data, "b"));
    model->setDownLoadURL(textAt(data, "e"));
    model->setGameName(textAt(data, "f"));
    return model;
}
