// The pay-way list answer ("code", "msg" and a "data" list); each item of the
// list is a PayWay of its own with the entry's "a" as code and "b" as message.
#pragma once

#include <vector>

#include "sdk/NetWoring/Model/KVBASEResponse.h"

class PayWay : public KVBASEResponse {
public:
    static std::shared_ptr<PayWay> responseWithDic(const nlohmann::json& dic);

    // Never absent: empty when the answer has no list.
    const std::vector<std::shared_ptr<PayWay>>& data() const { return data_; }
    void setData(std::vector<std::shared_ptr<PayWay>> value) { data_ = std::move(value); }

private:
    std::vector<std::shared_ptr<PayWay>> data_;
};
