// The version check's result. The version check fills it field by field; its
// own factory reads the answer's "data" object.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

class VersionInfo : public KVBASEResponse {
public:
    static std::shared_ptr<VersionInfo> responseWithDic(const nlohmann::json& dic);

    bool isNeedUpdate() const { return isNeedUpdate_; }
    void setIsNeedUpdate(bool value) { isNeedUpdate_ = value; }
    bool isForce() const { return isForce_; }
    void setIsForce(bool value) { isForce_ = value; }
    const std::optional<std::string>& upUrl() const { return upUrl_; }
    void setUpUrl(std::optional<std::string> value) { upUrl_ = std::move(value); }
    const std::optional<std::string>& gameVersion() const { return gameVersion_; }
    void setGameVersion(std::optional<std::string> value) { gameVersion_ = std::move(value); }

private:
    bool isNeedUpdate_ = false;
    bool isForce_ = false;
    std::optional<std::string> upUrl_;
    std::optional<std::string> gameVersion_;
};
