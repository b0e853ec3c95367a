#include "platform/services/WXApi.h"

#include <charconv>

#include "platform/net/URL.h"
#include "platform/services/OtherApps.h"
#include "platform/ui/Application.h"

namespace services {

namespace {

std::optional<std::string>& registered() {
    static std::optional<std::string>* appid = new std::optional<std::string>();
    return *appid;
}

}  // namespace

bool WXApi::registerApp(const std::string& appid, const std::string& /*description*/) {
    if (appid.empty()) return false;
    registered() = appid;
    return true;
}

std::optional<std::string> WXApi::registeredAppID() { return registered(); }

bool WXApi::isWXAppInstalled() { return ui::Application::shared().canOpenURL(std::string(AppScheme) + "://"); }

bool WXApi::sendReq(const PayReq& req) {
    if (!registered()) return false;
    const std::string url = std::string(AppScheme) + "://app/" + *registered() + "/pay/?" +
                            formEncode({{"partnerId", req.partnerId},
                                        {"prepayId", req.prepayId},
                                        {"nonceStr", req.nonceStr},
                                        {"timeStamp", std::to_string(req.timeStamp)},
                                        {"package", req.package},
                                        {"sign", req.sign}});
    return openOtherApp(url);
}

bool WXApi::handleOpenURL(const std::string& text, const std::shared_ptr<WXApiDelegate>& delegate) {
    if (!registered()) return false;
    auto url = net::URL::parse(text);
    if (!url || !sameScheme(url->scheme(), *registered())) return false;
    auto fields = formDecode(url->query().value_or(""));
    BaseResp resp;
    resp.kind = url->host() == std::string("pay") ? BaseResp::Kind::Pay : BaseResp::Kind::Other;
    const std::string& ret = fields["ret"];
    int code = WXErrCodeCommon;
    auto [end, ec] = std::from_chars(ret.data(), ret.data() + ret.size(), code);
    if (ec != std::errc() || end != ret.data() + ret.size()) code = WXErrCodeCommon;
    resp.errCode = code;
    if (auto it = fields.find("errStr"); it != fields.end()) resp.errStr = it->second;
    resp.returnKey = fields["returnKey"];
    if (delegate) delegate->onResp(resp);
    return true;
}

void WXApi::resetForTesting() { registered().reset(); }

}  // namespace services
