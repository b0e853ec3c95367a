// The platform-currency balance answer (top-level letters); RB is the balance.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

class GetMyRRResult : public KVBASEResponse {
public:
    static std::shared_ptr<GetMyRRResult> responseWithDic(const nlohmann::json& dic);

    const std::optional<std::string>& RB() const { return RB_; }
    void setRB(std::optional<std::string> value) { RB_ = std::move(value); }

private:
    std::optional<std::string> RB_;
};
