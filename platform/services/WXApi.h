// The WeChat client library: register the merchant's WeChat app id, send a pay
// request to the WeChat app, and turn the app's return URL into a response for
// a receiver.
//
// sendReq opens the WeChat app with
//   "weixin://app/APPID/pay/?partnerId=..&prepayId=..&nonceStr=..&timeStamp=..&package=..&sign=.."
// (values percent-escaped). The app answers by opening this application with
//   "APPID://pay/?returnKey=KEY&ret=CODE&errStr=TEXT"
// which handleOpenURL delivers to the receiver as a pay response.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace services {

// The WeChat app's error codes.
enum WXErrCode : int {
    WXSuccess = 0,
    WXErrCodeCommon = -1,
    WXErrCodeUserCancel = -2,
    WXErrCodeSentFail = -3,
    WXErrCodeAuthDeny = -4,
    WXErrCodeUnsupport = -5,
};

// A response of the WeChat app.
struct BaseResp {
    enum class Kind { Pay, Other };
    Kind kind = Kind::Other;
    int errCode = WXSuccess;
    std::optional<std::string> errStr;
    // Pay responses: the key the app returns with the answer (the prepay id
    // of the request it answers).
    std::string returnKey;
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onResp(const BaseResp& resp) = 0;
};

struct PayReq {
    std::string openID;  // the registered app id
    std::string partnerId;
    std::string prepayId;
    std::string nonceStr;
    std::uint32_t timeStamp = 0;
    std::string package;
    std::string sign;
};

class WXApi {
public:
    static constexpr const char* AppScheme = "weixin";
    static constexpr const char* SourceApplication = "com.tencent.xin";

    // Remember `appid` as this application's WeChat app id (the scheme of the
    // app's return URLs). False for an empty id.
    static bool registerApp(const std::string& appid, const std::string& description);
    static std::optional<std::string> registeredAppID();
    // Whether a WeChat app is on the phone.
    static bool isWXAppInstalled();
    // Open the WeChat app with the pay request. False when no app id is
    // registered or no WeChat app takes the request; nothing is sent then.
    static bool sendReq(const PayReq& req);
    // A return URL of the WeChat app (its scheme is the registered app id):
    // the response goes to `delegate`. False when the URL is not one.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate);

    static void resetForTesting();
};

}  // namespace services
