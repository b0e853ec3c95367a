// A client of the WeChat Pay merchant API: MD5 signing of parameter sets, the
// XML package of a unified order, the unified-order exchange, and the
// pay-request dictionary for the WeChat client library.
//
// The merchant's app id, merchant id and API key are passed in by whoever
// creates the handler. The API key is the shared secret of the signatures: it
// is held in memory only, and never logged or sent.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class WeiXinInfo;

class payRequsestHandler {
public:
    // Parameters, answers and results: texts by name, yielded in key order.
    using Dictionary = std::map<std::string, std::string>;

    // Keeps the seven texts and sets payUrl() to "https://", the merchant API
    // host (the setting weChatPayAPIHost) and "/pay/unifiedorder". A setting
    // that names its own scheme ("http://pay.localhost:8510", a local peer) is
    // used as written in place of "https://" and the host.
    payRequsestHandler(std::string appId, std::string mchId, std::string orderName, std::string orderPrice,
                       std::string notiUrl, std::string orderSn, std::string apikey);

    const std::string& payUrl() const { return payUrl_; }
    const std::string& appid() const { return appid_; }
    const std::string& mchid() const { return mchid_; }
    const std::string& orderName() const { return orderName_; }
    const std::string& orderPrice() const { return orderPrice_; }
    const std::string& notifyUrlString() const { return notifyUrlString_; }
    const std::string& orderNum() const { return orderNum_; }

    // The last error code; nothing sets it, so it is always 0.
    std::int64_t getLasterrCode() const { return last_errcode_; }

    // The MD5 sign of a parameter set: the keys in ascending order (by
    // character code, runs of decimal digits by their numeric value), each
    // "key=value&" except for empty values and the keys "sign" and "key", then
    // "key=" and the API key; WXUtil::md5 of that text (32 uppercase
    // hexadecimal digits). The sign is written to the system log; the text it
    // is made of is not.
    std::string createMd5Sign(const Dictionary& params) const;

    // The XML package of a unified order: "<xml>\n", an element per
    // parameter in the dictionary's order (empty values included), then the
    // "sign" element and "</xml>". Values are escaped for XML text (&, <, >).
    std::string genPackage(const Dictionary& params) const;

    // Posts the package of `params` to payUrl() and judges the answer:
    //   "code" "0", "info" the answer's "prepay_id": a signed success;
    //   "code" "3", "info" the answer's "err_code_des": signed, business failure;
    //   "code" "1", "info" "签名验证失败": the answer's sign does not match;
    //   "code" "2", "info" "签名数据错误": no success answer (no answer at all,
    //   a failed exchange, an answer that is not XML).
    // "info" is left out when the answer lacks the element it comes from.
    // Blocks the calling thread for up to 5.0 seconds: never call it on the
    // main thread.
    Dictionary sendPrepay(const Dictionary& params) const;

    // reqWX() of the same parameters.
    Dictionary sendPay(const WeiXinInfo& info) const;

    // The pay request for the WeChat client library: "appid", "noncestr",
    // "package" ("Sign=WXPay"), "partnerid" (the merchant id), "timestamp",
    // "prepayid", "sign" (the sign that came with `info`) and "errorCode"
    // ("0"). An absent field of `info` is written as "". The locally computed
    // sign and the dictionary are written to the system log.
    Dictionary reqWX(const WeiXinInfo& info) const;

private:
    std::string payUrl_;
    std::int64_t last_errcode_ = 0;
    std::string appid_;
    std::string mchid_;
    std::string spkey_;
    std::string orderName_;
    std::string orderPrice_;
    std::string notifyUrlString_;
    std::string orderNum_;
};
