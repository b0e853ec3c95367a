/*
 * Signs parameter sets, exchanges a signed XML order with the payment server and puts together the
 * request for the WeChat client. sendPrepay has genPackage sign and wrap the parameters, posts the
 * text through WXUtil, reads the reply with XMLHelper and signs the reply again to compare. reqWX
 * does no network work and takes the prepay id from its argument, so it does not depend on an
 * earlier sendPrepay. The methods here are const and share just the texts set at construction.
 */
#include "sdk/PaySDK/payRequsestHandler.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"
#include "sdk/NetWoring/QXSettings.h"
#include "sdk/PaySDK/WXUtil.h"
#include "sdk/PaySDK/XMLHelper.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares by character code, with runs of decimal digits compared by their
// numeric value ("a9" before "a10"). Texts that differ only in leading zeros
// fall back to the plain comparison, so that the order is total.
bool numericLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Finds the end of both digit runs first, then skips leading zeros but keeps the last
            // digit, so that "000" still compares as "0".
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            while (i + 1 < endA && a[i] == '0') ++i;
            while (j + 1 < endB && b[j] == '0') ++j;
            // Without leading zeros the longer run is the larger number: "a9" comes before "a10"
            // because 1 digit is less than 2. Nothing is converted to an integer, so long runs
            // cannot overflow.
            const std::size_t lengthA = endA - i, lengthB = endB - j;
            if (lengthA != lengthB) return lengthA < lengthB;
            // At equal length, comparing the digits as characters gives the numeric order.
            if (int order = a.compare(i, lengthA, b, j, lengthB)) return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // One text has run out: it sorts first, as "a" does before "a1".
    if (i < a.size() || j < b.size()) return j < b.size();
    // Reached by equal texts and by pairs such as "a01" and "a1", where this puts "a01" first.
    // Without it two different keys would tie, and std::sort could leave them in either order.
    return a < b;
}

std::string escapeText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    // Each input character is looked at once, so the ampersands of the inserted entities are not
    // escaped again.
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The dictionary as the system log shows one.
std::string describe(const payRequsestHandler::Dictionary& dictionary) {
    std::string text = "{\n";
    for (const auto& [key, value] : dictionary) text += "    " + key + " = " + value + ";\n";
    return text + "}";
}

// Called as the handler is constructed, so an existing handler keeps its address when the setting
// changes later.
std::string unifiedOrderURL() {
    const std::string host = QXSettings::weChatPayAPIHost();
    const bool namesScheme = host.find("://") != std::string::npos;
    return (namesScheme ? "" : "https://") + host + "/pay/unifiedorder";
}

}  // namespace

payRequsestHandler::payRequsestHandler(std::string appId, std::string mchId, std::string orderName,
                                       std::string orderPrice, std::string notiUrl, std::string orderSn,
                                       std::string apikey)
    : payUrl_(unifiedOrderURL()),
      appid_(std::move(appId)),
      mchid_(std::move(mchId)),
      spkey_(std::move(apikey)),
      orderName_(std::move(orderName)),
      orderPrice_(std::move(orderPrice)),
      notifyUrlString_(std::move(notiUrl)),
      orderNum_(std::move(orderSn)) {}

std::string payRequsestHandler::createMd5Sign(const Dictionary& params) const {
    std::vector<const std::string*> keys;
    keys.reserve(params.size());
    // The pointers refer to the keys inside `params`, which stays unchanged here. The extra sort
    // is needed because the map's own order puts "a10" before "a9".
    for (const auto& entry : params) keys.push_back(&entry.first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return numericLess(*a, *b); });

    std::string text;
    for (const std::string* key : keys) {
        const std::string& value = params.at(*key);
        // Skipping "sign" lets sendPrepay pass in a received answer whole. For a=1, b=2 and an
        // empty c the text becomes "a=1&b=2&key=" and the API key.
        if (value.empty() || *key == "sign" || *key == "key") continue;
        text += *key + "=" + value + "&";
    }
    text += "key=" + spkey_;

    std::string sign = WXUtil::md5(text);
    foundation::systemLog("----本地加密后" + sign + "---");
    return sign;
}

std::string payRequsestHandler::genPackage(const Dictionary& params) const {
    // The sign covers the raw values; escaping comes later and is undone when the receiver parses
    // the XML. Signing the escaped text would give another sign for values holding &, < or >.
    const std::string sign = createMd5Sign(params);
    std::string package = "<xml>\n";
    // Names go into the tags unescaped, so every key has to be a valid XML element name.
    for (const auto& [key, value] : params) package += "<" + key + ">" + escapeText(value) + "</" + key + ">\n";
    package += "<sign>" + sign + "</sign>\n</xml>";
    return package;
}

payRequsestHandler::Dictionary payRequsestHandler::sendPrepay(const Dictionary& params) const {
    const std::optional<std::string> body = WXUtil::httpSend(payUrl_, "POST", genPackage(params));
    XMLHelper reader;
    // A failed exchange is parsed as an empty document, which leaves the dictionary empty and ends
    // in code "2" below.
    reader.startParse(body.value_or(std::string()));
    const Dictionary& answer = reader.getDict();

    // Returns null for an absent element, which keeps it apart from one with empty text. The
    // pointer refers into `reader` and is valid while that lives.
    auto entry = [&answer](const std::string& key) -> const std::string* {
        auto found = answer.find(key);
        return found == answer.end() ? nullptr : &found->second;
    };
    auto is = [&entry](const std::string& key, const std::string& value) {
        const std::string* found = entry(key);
        return found && *found == value;
    };
    auto result = [](std::string code, const std::string* info) {
        Dictionary out{{"code", std::move(code)}};
        if (info) out["info"] = *info;
        return out;
    };

    if (!is("return_code", "SUCCESS")) {
        const std::string info = "签名数据错误";
        return result("2", &info);
    }
    const std::string* answerSign = entry("sign");
    // The sign is recomputed over the answer's elements with the same API key and compared
    // exactly, so lowercase digits would not match. This check comes before the prepay id or the
    // error description is used.
    if (!answerSign || createMd5Sign(answer) != *answerSign) {
        const std::string info = "签名验证失败";
        return result("1", &info);
    }
    if (is("result_code", "SUCCESS")) return result("0", entry("prepay_id"));
    // A missing result_code ends here too, as does any value other than "SUCCESS".
    return result("3", entry("err_code_des"));
}

payRequsestHandler::Dictionary payRequsestHandler::sendPay(const WeiXinInfo& info) const { return reqWX(info); }

payRequsestHandler::Dictionary payRequsestHandler::reqWX(const WeiXinInfo& info) const {
    // The prepay id of the given parameters stands for the unified order's
    // result, whose code is "0".
    const std::string errorCode = "0";
    Dictionary request{
        {"appid", appid_},
        {"noncestr", info.noncestr().value_or("")},
        {"package", "Sign=WXPay"},
        {"partnerid", mchid_},
        {"timestamp", info.timestamp().value_or("")},
        {"prepayid", info.prepayid().value_or("")},
    };
    // Computed before "errorCode" is added, since createMd5Sign would include that entry in the
    // text.
    const std::string localSign = createMd5Sign(request);
    request["sign"] = info.sign().value_or("");
    request["errorCode"] = errorCode;

    foundation::systemLog("第二步签名成功，sign＝" + localSign + "\n");
    foundation::systemLog(describe(request));
    return request;
}
