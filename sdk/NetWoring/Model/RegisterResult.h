// The quick-registration answer (top-level letters): message under "d", sign under "e", time under "f".
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// Adds four values to what the base class holds; the answer's code and message go through
// inherited setters and have no field here.
class RegisterResult : public KVBASEResponse {
public:
    static std::shared_ptr<RegisterResult> responseWithDic(const nlohmann::json& dic);

    const std::optional<std::string>& userName() const { return userName_; }
    // The value is taken by copy and moved in, so a temporary is not copied again; passing an
    // absent value clears the field.
    void setUserName(std::optional<std::string> value) { userName_ = std::move(value); }
    const std::optional<std::string>& urserPwd() const { return urserPwd_; }
    void setUrserPwd(std::optional<std::string> value) { urserPwd_ = std::move(value); }
    const std::optional<std::string>& sign() const { return sign_; }
    void setSign(std::optional<std::string> value) { sign_ = std::move(value); }
    const std::optional<std::string>& sinceTime() const { return sinceTime_; }
    void setSinceTime(std::optional<std::string> value) { sinceTime_ = std::move(value); }

private:
    // Absent until a setter runs, which keeps a missing value distinct from an empty one.
    std::optional<std::string> userName_;
    std::optional<std::string> urserPwd_;
    std::optional<std::string> sign_;
    std::optional<std::string> sinceTime_;
};
