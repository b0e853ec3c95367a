// The QQ Wallet pay parameters, from the answer's "data" object.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// Carries the eight values as optional text. The inherited code and message are not filled by the
// factory, so the status has to be judged on the answer itself.
class QQPayInfo : public KVBASEResponse {
public:
    // Gives a model even for an answer without "data"; its fields are then all absent.
    static std::shared_ptr<QQPayInfo> responseWithDic(const nlohmann::json& dic);

    const std::optional<std::string>& appId() const { return appId_; }
    // The setters take their argument by value and move it in, so a caller can hand over a
    // temporary without a further copy of the text.
    void setAppId(std::optional<std::string> value) { appId_ = std::move(value); }
    const std::optional<std::string>& bargainorId() const { return bargainorId_; }
    void setBargainorId(std::optional<std::string> value) { bargainorId_ = std::move(value); }
    const std::optional<std::string>& nonce() const { return nonce_; }
    void setNonce(std::optional<std::string> value) { nonce_ = std::move(value); }
    const std::optional<std::string>& pubAcc() const { return pubAcc_; }
    void setPubAcc(std::optional<std::string> value) { pubAcc_ = std::move(value); }
    const std::optional<std::string>& sig() const { return sig_; }
    void setSig(std::optional<std::string> value) { sig_ = std::move(value); }
    const std::optional<std::string>& sigType() const { return sigType_; }
    void setSigType(std::optional<std::string> value) { sigType_ = std::move(value); }
    // Text even when the server sends a number: 1700000123 is held as "1700000123", so convert it
    // where an integer is needed.
    const std::optional<std::string>& timeStamp() const { return timeStamp_; }
    void setTimeStamp(std::optional<std::string> value) { timeStamp_ = std::move(value); }
    const std::optional<std::string>& tokenId() const { return tokenId_; }
    void setTokenId(std::optional<std::string> value) { tokenId_ = std::move(value); }

private:
    // Each field starts absent and stays so until its setter is given a text.
    std::optional<std::string> appId_;
    std::optional<std::string> bargainorId_;
    std::optional<std::string> nonce_;
    std::optional<std::string> pubAcc_;
    std::optional<std::string> sig_;
    std::optional<std::string> sigType_;
    std::optional<std::string> timeStamp_;
    std::optional<std::string> tokenId_;
};
