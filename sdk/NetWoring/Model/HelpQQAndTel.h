// The customer-service contacts, from the last entry of the answer's "data"
// list.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// The entry's "d" goes to the inherited message, while the inherited code is left absent by the
// factory.
class HelpQQAndTel : public KVBASEResponse {
public:
    // Returns a model even when the answer holds no usable list, so test the single fields, not
    // the pointer.
    static std::shared_ptr<HelpQQAndTel> responseWithDic(const nlohmann::json& dic);

    const std::optional<std::string>& QQ() const { return QQ_; }
    void setQQ(std::optional<std::string> value) { QQ_ = std::move(value); }
    const std::optional<std::string>& TEL() const { return TEL_; }
    void setTEL(std::optional<std::string> value) { TEL_ = std::move(value); }
    // Kept as the text form of the server's value; a caller that calculates with it has to convert
    // it first.
    const std::optional<std::string>& mzbRate() const { return mzbRate_; }
    void setMzbRate(std::optional<std::string> value) { mzbRate_ = std::move(value); }
    // A boolean in the answer arrives here as "1" or "0".
    const std::optional<std::string>& libaoShow() const { return libaoShow_; }
    void setLibaoShow(std::optional<std::string> value) { libaoShow_ = std::move(value); }

private:
    std::optional<std::string> QQ_;
    std::optional<std::string> TEL_;
    std::optional<std::string> mzbRate_;
    std::optional<std::string> libaoShow_;
};
