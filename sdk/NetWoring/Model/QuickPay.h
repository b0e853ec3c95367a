// The quick-pay page answer (top-level letters).
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// Adds the page address and order id to the inherited status and message.
class QuickPay : public KVBASEResponse {
public:
    static std::shared_ptr<QuickPay> responseWithDic(const nlohmann::json& dic);

    // Held just as the server sent it, with no check of its form; absent when "b" is missing or
    // null.
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> value) { url_ = std::move(value); }
    const std::optional<std::string>& orderID() const { return orderID_; }
    void setOrderID(std::optional<std::string> value) { orderID_ = std::move(value); }

private:
    std::optional<std::string> url_;
    std::optional<std::string> orderID_;
};
