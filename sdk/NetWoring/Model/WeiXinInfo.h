// The WeChat Pay parameters, from the answer's "data" object.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// Carries one payment's parameters as a set. In WeChat Pay the sign is computed over values sent
// along with it, so replacing one of those without a new sign makes the request fail.
class WeiXinInfo : public KVBASEResponse {
public:
    // Returns a model even when entries are missing; a non-null pointer therefore does not mean
    // that the parameters are complete.
    static std::shared_ptr<WeiXinInfo> responseWithDic(const nlohmann::json& dic);

    // The getters return references into this object, so a caller that outlives the model must
    // copy the text.
    const std::optional<std::string>& appid() const { return appid_; }
    void setAppid(std::optional<std::string> value) { appid_ = std::move(value); }
    const std::optional<std::string>& noncestr() const { return noncestr_; }
    void setNoncestr(std::optional<std::string> value) { noncestr_ = std::move(value); }
    const std::optional<std::string>& package() const { return package_; }
    void setPackage(std::optional<std::string> value) { package_ = std::move(value); }
    const std::optional<std::string>& partnerid() const { return partnerid_; }
    void setPartnerid(std::optional<std::string> value) { partnerid_ = std::move(value); }
    const std::optional<std::string>& prepayid() const { return prepayid_; }
    void setPrepayid(std::optional<std::string> value) { prepayid_ = std::move(value); }
    const std::optional<std::string>& sign() const { return sign_; }
    void setSign(std::optional<std::string> value) { sign_ = std::move(value); }
    // Always text: a number in the answer becomes its decimal digits; absent
    // when the answer has none.
    const std::optional<std::string>& timestamp() const { return timestamp_; }
    // Stores the text unchanged; turning a number such as 1500000000 into "1500000000" has to
    // happen before this call.
    void setTimestamp(std::optional<std::string> value) { timestamp_ = std::move(value); }

private:
    std::optional<std::string> appid_;
    std::optional<std::string> noncestr_;
    std::optional<std::string> package_;
    std::optional<std::string> partnerid_;
    std::optional<std::string> prepayid_;
    std::optional<std::string> sign_;
    std::optional<std::string> timestamp_;
};
