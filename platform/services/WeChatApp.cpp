#include "platform/services/WeChatApp.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URL.h"
#include "platform/services/HTTPExchange.h"
#include "platform/services/OtherApps.h"
#include "platform/services/PaymentAppScreen.h"
#include "platform/services/WXApi.h"

namespace services {

namespace {

// "600" fen as "6.00".
std::string yuan(const std::string& fen) {
    std::string digits = fen.empty() ? "0" : fen;
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

std::string xmlElement(const std::string& name, const std::string& value) {
    return "<" + name + "><![CDATA[" + value + "]]></" + name + ">";
}

}  // namespace

std::string WeChatApp::paySign(const std::map<std::string, std::string>& pairs, const std::string& apiKey) {
    std::string text;
    for (const auto& [name, value] : pairs) {
        if (name == "sign" || value.empty()) continue;
        text += name + "=" + value + "&";
    }
    return foundation::Digest::hex(foundation::Digest::md5(text + "key=" + apiKey), true);
}

std::optional<WeChatApp::PayRequestURL> WeChatApp::readPayRequest(const std::string& text) {
    auto url = net::URL::parse(text);
    // "weixin://app/APPID/pay/?..."
    if (!url || url->host() != std::string("app")) return std::nullopt;
    const std::string& path = url->path();
    if (path.size() < 7 || path.compare(path.size() - 5, 5, "/pay/") != 0) return std::nullopt;
    return PayRequestURL{path.substr(1, path.size() - 6), formDecode(url->query().value_or(""))};
}

bool WeChatApp::handleURL(const std::string& text) {
    auto read = readPayRequest(text);
    if (!read) return false;
    const std::string appid = read->appid;
    auto& q = read->query;

    if (request_) finish(WXErrCodeUserCancel, "用户取消");
    auto request = std::make_shared<Request>();
    request->appid = appid;
    request->prepayId = q["prepayId"];
    request_ = request;
    screen_ = PaymentAppScreen::show(AppName);

    auto key = appKeys_.find(appid);
    if (appid.empty() || key == appKeys_.end()) {
        refuse("应用未注册");
        return true;
    }
    request->apiKey = key->second;
    const std::map<std::string, std::string> signed_{{"appid", appid},
                                                     {"noncestr", q["nonceStr"]},
                                                     {"package", q["package"]},
                                                     {"partnerid", q["partnerId"]},
                                                     {"prepayid", q["prepayId"]},
                                                     {"timestamp", q["timeStamp"]}};
    if (q["sign"].empty() || paySign(signed_, request->apiKey) != q["sign"]) {
        refuse("签名错误");
        return true;
    }
    screen_->setContent({"正在获取订单信息…"}, {});
    std::weak_ptr<WeChatApp> weak = weak_from_this();
    postExchange(apiBaseURL_ + "pay/prepayinfo", "application/x-www-form-urlencoded",
                 formEncode({{"appid", appid}, {"prepay_id", request->prepayId}}),
                 [weak, request](const HTTPAnswer& answer) {
                     auto self = weak.lock();
                     if (!self || self->request_ != request) return;
                     if (!answer.status) self->refuse("网络错误，请稍后再试");
                     else self->showOrder(answer.body);
                 });
    return true;
}

void WeChatApp::refuse(const std::string& reason) {
    foundation::systemLog("wechat: pay request refused: " + reason);
    if (!screen_) return;
    std::weak_ptr<WeChatApp> weak = weak_from_this();
    screen_->setContent({"支付请求有误", reason}, {{BackTitle, [weak, reason] {
                                                  if (auto self = weak.lock()) self->finish(WXErrCodeCommon, reason);
                                              }}});
}

void WeChatApp::showOrder(const std::string& body) {
    auto info = foundation::parseBoundedJSON(body);
    auto text = [&](const char* name) {
        return info.is_object() && info.contains(name) && info[name].is_string() ? info[name].get<std::string>()
                                                                                : std::string();
    };
    if (text("return_code") != "SUCCESS") {
        refuse("订单不存在或已失效");
        return;
    }
    request_->outTradeNo = text("out_trade_no");
    request_->totalFee = text("total_fee");
    request_->notifyURL = text("notify_url");
    std::weak_ptr<WeChatApp> weak = weak_from_this();
    screen_->setContent({"商品: " + text("body"), "金额: ¥" + yuan(request_->totalFee)},
                        {{PayTitle, [weak] {
                              if (auto self = weak.lock()) self->pay();
                          }},
                         {CancelTitle, [weak] {
                              if (auto self = weak.lock()) self->finish(WXErrCodeUserCancel, "用户取消");
                          }}});
}

void WeChatApp::pay() {
    if (!request_ || !screen_) return;
    auto request = request_;
    const double now = foundation::RunLoop::main().now();
    std::map<std::string, std::string> notice{
        {"appid", request->appid},
        {"nonce_str", foundation::Digest::hex(foundation::Digest::md5(request->prepayId + std::to_string(now)))},
        {"out_trade_no", request->outTradeNo},
        {"result_code", "SUCCESS"},
        {"return_code", "SUCCESS"},
        {"total_fee", request->totalFee},
        {"trade_type", "APP"},
        {"transaction_id", "4200" + std::to_string(static_cast<long long>(now)) + std::to_string(++counter_)},
    };
    notice["sign"] = paySign(notice, request->apiKey);
    std::string xml = "<xml>";
    for (const auto& [name, value] : notice) xml += xmlElement(name, value);
    xml += "</xml>";
    screen_->setContent({"正在支付…"}, {});
    std::weak_ptr<WeChatApp> weak = weak_from_this();
    postExchange(request->notifyURL, "text/xml", xml, [weak, request](const HTTPAnswer& answer) {
        auto self = weak.lock();
        if (!self || self->request_ != request) return;
        const bool accepted = answer.status && answer.body.find(xmlElement("return_code", "SUCCESS")) != std::string::npos;
        if (accepted) self->finish(WXSuccess, "");
        else self->finish(WXErrCodeCommon, "支付结果确认失败");
    });
}

void WeChatApp::finish(int code, const std::string& errStr) {
    auto request = std::move(request_);
    if (screen_) screen_->close();
    screen_.reset();
    if (!request || request->appid.empty()) return;
    const std::string url = request->appid + "://pay/?" +
                            formEncode({{"returnKey", request->prepayId},
                                        {"ret", std::to_string(code)},
                                        {"errStr", errStr}});
    if (!returnToApplication(url, WXApi::SourceApplication))
        foundation::systemLog("wechat: no application declares the return scheme " + request->appid);
}

}  // namespace services
