// The Alipay order-registration answer, from its "data" object; messge is never filled.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

class NotifyServer : public KVBASEResponse {
public:
    static std::shared_ptr<NotifyServer> responseWithDic(const nlohmann::json& dic);

    const std::optional<std::string>& messge() const { return messge_; }
    void setMessge(std::optional<std::string> value) { messge_ = std::move(value); }

private:
    std::optional<std::string> messge_;
};
