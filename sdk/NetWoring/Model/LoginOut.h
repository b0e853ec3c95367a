// A logout answer (top-level letters).
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

class LoginOut : public KVBASEResponse {
public:
    static std::shared_ptr<LoginOut> responseWithDic(const nlohmann::json& dic);
};
