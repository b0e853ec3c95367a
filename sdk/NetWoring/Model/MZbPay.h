// The platform-currency payment answer (top-level letters).
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// Adds the order id to the inherited status and message.
class MZbPay : public KVBASEResponse {
public:
    static std::shared_ptr<MZbPay> responseWithDic(const nlohmann::json& dic);

    // Absent when the answer has no "b", so check it before use.
    const std::optional<std::string>& orderID() const { return orderID_; }
    void setOrderID(std::optional<std::string> value) { orderID_ = std::move(value); }

private:
    std::optional<std::string> orderID_;
};
