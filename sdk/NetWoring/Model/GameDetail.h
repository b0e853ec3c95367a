// The game-detail answer, from its "data" object.
#pragma once

#include "sdk/NetWoring/Model/KVBASEResponse.h"

// Holds the four values as optional text, so a field the server left out (absent) can be told from
// one it sent as empty text.
class GameDetail : public KVBASEResponse {
public:
    // Hides the base factory of the same name. Being static it is not virtual: the class named in
    // the call decides which model is built.
    static std::shared_ptr<GameDetail> responseWithDic(const nlohmann::json& dic);

    // The getters return references into the model, so keep the model alive while one is in use.
    const std::optional<std::string>& iconURL() const { return iconURL_; }
    void setIconURL(std::optional<std::string> value) { iconURL_ = std::move(value); }
    const std::optional<std::string>& desc() const { return desc_; }
    void setDesc(std::optional<std::string> value) { desc_ = std::move(value); }
    const std::optional<std::string>& downLoadURL() const { return downLoadURL_; }
    void setDownLoadURL(std::optional<std::string> value) { downLoadURL_ = std::move(value); }
    const std::optional<std::string>& gameName() const { return gameName_; }
    void setGameName(std::optional<std::string> value) { gameName_ = std::move(value); }

private:
    std::optional<std::string> iconURL_;
    std::optional<std::string> desc_;
    std::optional<std::string> downLoadURL_;
    std::optional<std::string> gameName_;
};
