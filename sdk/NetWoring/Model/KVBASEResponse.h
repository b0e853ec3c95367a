// Base of the SDK server's response models: the status and message of an
// answer. Each subclass copies a fixed set of answer values into its
// properties through its own responseWithDic; no factory tests the status or
// refuses an answer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KVBASEResponse {
public:
    virtual ~KVBASEResponse() = default;

    // A new, empty model whatever the answer.
    static std::shared_ptr<KVBASEResponse> responseWithDic(const nlohmann::json& dic);

    const std::optional<std::string>& code() const { return code_; }
    void setCode(std::optional<std::string> value) { code_ = std::move(value); }
    const std::optional<std::string>& mesage() const { return mesage_; }
    void setMesage(std::optional<std::string> value) { mesage_ = std::move(value); }

    // The value under `key` of an answer object held as text: a text as it
    // is, a number as its decimal form (a whole number without a fraction),
    // a boolean as "1" or "0", an object or list as its JSON text; absent
    // when missing, null, or when `dic` is not an object.
    static std::optional<std::string> textAt(const nlohmann::json& dic, const char* key);
    // The value under `key` of an answer object, or null when missing or when
    // `dic` is not an object.
    static const nlohmann::json& valueAt(const nlohmann::json& dic, const char* key);
    // The value under `key` read as an integer: a number by its value
    // (clamped to 32 bits), a text by its leading decimal digits (after blanks
    // and an optional sign), a boolean as 1 or 0, anything else (a missing
    // value too) as 0.
    static long integerAt(const nlohmann::json& dic, const char* key);
    // The value under `key` is exactly the text "1".
    static bool isTextOne(const nlohmann::json& dic, const char* key);

private:
    std::optional<std::string> code_;
    std::optional<std::string> mesage_;
};
