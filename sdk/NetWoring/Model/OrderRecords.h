// The charge records: the answer's "data" list becomes dataArray, one
// OrderRecords item per entry, each with the entry's order id, amount, pay
// type and times.
#pragma once

#include <vector>

#include "sdk/NetWoring/Model/KVBASEResponse.h"

class OrderRecords : public KVBASEResponse {
public:
    static std::shared_ptr<OrderRecords> responseWithDic(const nlohmann::json& dic);

    // Absent when the answer's "data" is not a list.
    const std::optional<std::vector<std::shared_ptr<OrderRecords>>>& dataArray() const { return dataArray_; }
    void setDataArray(std::optional<std::vector<std::shared_ptr<OrderRecords>>> value) {
        dataArray_ = std::move(value);
    }
    const std::optional<std::string>& orderID() const { return orderID_; }
    void setOrderID(std::optional<std::string> value) { orderID_ = std::move(value); }
    const std::optional<std::string>& amount() const { return amount_; }
    void setAmount(std::optional<std::string> value) { amount_ = std::move(value); }
    const std::optional<std::string>& Paytype() const { return Paytype_; }
    void setPaytype(std::optional<std::string> value) { Paytype_ = std::move(value); }
    const std::optional<std::string>& creatTime() const { return creatTime_; }
    void setCreatTime(std::optional<std::string> value) { creatTime_ = std::move(value); }
    const std::optional<std::string>& creatSinceTime() const { return creatSinceTime_; }
    void setCreatSinceTime(std::optional<std::string> value) { creatSinceTime_ = std::move(value); }

private:
    std::optional<std::vector<std::shared_ptr<OrderRecords>>> dataArray_;
    std::optional<std::string> orderID_;
    std::optional<std::string> amount_;
    std::optional<std::string> Paytype_;
    std::optional<std::string> creatTime_;
    std::optional<std::string> creatSinceTime_;
};
