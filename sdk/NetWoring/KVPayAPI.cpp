/*
 * Sends payment orders and related queries to the SDK server and hands the answers back as models,
 * raw JSON or text. Most functions fill a JSON object and pass it to request(), which posts it,
 * tests one status field and routes the answer to success or failure. deliver() turns a typed
 * model callback into the raw JSON callback request() takes. Two functions post by themselves
 * because they report failures differently. Status and message keys, like the field letters,
 * belong to each endpoint, so they must be checked per function and not carried over from a
 * neighbour.
 */
#include "sdk/NetWoring/KVPayAPI.h"

#include "platform/foundation/Log.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/NetWoring/NetWorkManager/NSMutableDictionary+HTTP.h"
#include "sdk/NetWoring/NetWorkManager/NetWorkManager.h"
#include "sdk/NetWoring/QXSettings.h"

using nlohmann::json;

namespace {

constexpr const char* kCannotConnect = "无法连接服务器";
constexpr const char* kNoAlipay = "支付宝信息错误";

// Returns a reference, either into the answer or to a static null that outlives the call. What the
// callbacks read through it is therefore valid only until they return, and nothing that runs later
// may keep it.
const json& answerOrNull(const std::optional<json>& answer) {
    static const json none;
    return answer ? *answer : none;
}

// Posts `parameters` to the SDK server path. On status "1" under
// `statusKey`, `onSuccess` gets the answer; otherwise `failed` gets the
// answer's `messageKey`. When the server cannot be reached, `failed` gets
// "无法连接服务器".
void request(const char* path, const json& parameters, const char* statusKey, const char* messageKey,
             std::function<void(const json& answer)> onSuccess, KVMessageBlock failed) {
    // The answer callback keeps statusKey and messageKey as bare pointers and uses them after this
    // function has returned, so they must be string literals or live as long. The path is copied
    // into the address at once and has no such need.
    NetWorkManager::sharedInstance()->POST(
        QXSettings::SDKServerBaseURL() + path, parameters,
        [statusKey, messageKey, onSuccess, failed](const std::optional<json>& answer) {
            const json& dic = answerOrNull(answer);
            if (KVBASEResponse::isTextOne(dic, statusKey)) {
                // Called without a test, unlike failed, so onSuccess must never be empty: an empty
                // std::function would throw here. Callers meet this by passing a lambda that tests
                // the user's own callback inside.
                onSuccess(dic);
            } else if (failed) {
                failed(KVBASEResponse::textAt(dic, messageKey));
            }
        },
        [failed](const net::Error&) {
            if (failed) failed(std::string(kCannotConnect));
        });
}

// A model factory's result handed to `success` when there is one.
template <typename Model>
std::function<void(const json&)> deliver(std::function<void(std::shared_ptr<Model>)> success) {
    // The returned function is callable even when success is empty, which request() relies on; in
    // that case no model is built either. Model is deduced from the callback's parameter type, so
    // a function's success signature alone selects which responseWithDic() parses the answer.
    return [success](const json& answer) {
        if (success) success(Model::responseWithDic(answer));
    };
}

json walletParameters(const KVText& paytype, const KVText& money, const KVText& username, const KVText& usrID,
                      const KVText& serverID, const KVText& gameID, const KVText& phoneType,
                      const KVText& otherMessage, const KVText& appid, const KVText& chanelid,
                      const KVText& productName, const KVText& cpEX) {
    // Shared by the two wallet requests, so a changed letter here changes both. The letters match
    // those of sendSelfSERVERPayMoney, which adds its order number as "g". All twelve arguments
    // have the same type, so two swapped ones still compile and simply end up under each other's
    // letter.
    json parameters = json::object();
    setObjectForField(parameters, paytype, "a");
    setObjectForField(parameters, money, "b");
    setObjectForField(parameters, username, "c");
    setObjectForField(parameters, usrID, "d");
    setObjectForField(parameters, serverID, "e");
    setObjectForField(parameters, gameID, "f");
    setObjectForField(parameters, phoneType, "os");
    setObjectForField(parameters, otherMessage, "h");
    setObjectForField(parameters, appid, "j");
    setObjectForField(parameters, chanelid, "k");
    setObjectForField(parameters, productName, "l");
    setObjectForField(parameters, cpEX, "n");
    return parameters;
}

}  // namespace

void sendSelfSERVERPayMoney(const KVText& money, const KVText& roleid, const KVText& serverID,
                            const KVText& orderNumber, const KVText& otherPayInfo, const KVText& productName,
                            const KVText& cpExtend, std::function<void(std::shared_ptr<NotifyServer>)> success,
                            KVMessageBlock failed) {
    // The caller supplies the order, role and product texts; the user name, game, app and channel
    // are taken from ShareVale at the time of the call, so the login data must be in place before
    // an order is sent.
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, std::string("zfb"), "a");
    setObjectForField(parameters, money, "b");
    setObjectForField(parameters, store->userName(), "c");
    parameters["os"] = "ios";
    setObjectForField(parameters, roleid, "d");
    setObjectForField(parameters, serverID, "e");
    setObjectForField(parameters, store->gameID(), "f");
    setObjectForField(parameters, orderNumber, "g");
    setObjectForField(parameters, otherPayInfo, "h");
    setObjectForField(parameters, store->appID(), "j");
    setObjectForField(parameters, store->chenelid(), "k");
    setObjectForField(parameters, productName, "l");
    setObjectForField(parameters, cpExtend, "n");

    // Posted directly and not through request(), because an unreachable server is reported with
    // the transport error's own description, where request() would give its fixed text. The
    // refusal message is under "b" here.
    NetWorkManager::sharedInstance()->POST(
        QXSettings::SDKServerBaseURL() + "sdk/alipay/alipay.php", parameters,
        [success, failed](const std::optional<json>& answer) {
            const json& dic = answerOrNull(answer);
            if (KVBASEResponse::isTextOne(dic, "a")) {
                if (success) success(NotifyServer::responseWithDic(dic));
            } else if (failed) {
                failed(KVBASEResponse::textAt(dic, "b"));
            }
        },
        [failed](const net::Error& error) {
            if (failed) failed(NetWorkManager::describeError(error));
        });
}

void GetMyRRMoneyWithsuccess(std::function<void(std::shared_ptr<GetMyRRResult>)> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, store->appID(), "a");
    setObjectForField(parameters, store->userName(), "b");
    // This endpoint keeps its status in "a" and its message in "c": "a" = "1" builds a
    // GetMyRRResult from the whole answer, anything else passes the text of "c" to failed.
    request("sdk/mzbpay/getMZB.php", parameters, "a", "c", deliver(std::move(success)), std::move(failed));
}

void rrPayWithPayMoney(const KVText& PayMoney, const KVText& productName, const KVText& prductDescrip,
                       const KVText& cpExtend, const KVText& roleID,
                       std::function<void(std::shared_ptr<MZbPay>)> success, KVMessageCodeBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    // The letters are laid out differently from sendSelfSERVERPayMoney: "d" is the app ID here but
    // the role there, "f" the user name here but the game ID there. Fields cannot be copied
    // between the two by letter.
    setObjectForField(parameters, std::string("ptb"), "a");
    setObjectForField(parameters, PayMoney, "b");
    setObjectForField(parameters, store->appID(), "d");
    setObjectForField(parameters, store->chenelid(), "e");
    parameters["os"] = "ios";
    setObjectForField(parameters, store->userName(), "f");
    setObjectForField(parameters, roleID, "g");
    setObjectForField(parameters, store->ServiceID(), "h");
    setObjectForField(parameters, store->gameID(), "j");
    setObjectForField(parameters, productName, "k");
    setObjectForField(parameters, prductDescrip, "l");
    setObjectForField(parameters, cpExtend, "m");

    // Posted directly because failed takes a code besides the message, which request() cannot pass
    // on.
    NetWorkManager::sharedInstance()->POST(
        QXSettings::SDKServerBaseURL() + "sdk/mzbpay/mzbnew.php", parameters,
        [success, failed](const std::optional<json>& answer) {
            const json& dic = answerOrNull(answer);
            if (KVBASEResponse::isTextOne(dic, "a")) {
                if (success) success(MZbPay::responseWithDic(dic));
                return;
            }
            if (!failed) return;
            // The status also decides where the message is. With "b" = "X" and "c" = "Y", a status
            // of "-9" gives failed("X", "-9") and a status of "0" gives failed("Y", "0"). An
            // absent status is not equal to "-9", so it reads "c" as well.
            const KVText status = KVBASEResponse::textAt(dic, "a");
            failed(KVBASEResponse::textAt(dic, status == KVText("-9") ? "b" : "c"), status);
        },
        [failed](const net::Error&) {
            // The same code LonginWithUsername reports for an unreachable server, so callers of
            // both can treat the case alike.
            if (failed) failed(std::string(kCannotConnect), std::string("501"));
        });
}

void GetServiceQQAndPhonesuccess(std::function<void(std::shared_ptr<HelpQQAndTel>)> success,
                                 KVMessageBlock failed) {
    json parameters = json::object();
    setObjectForField(parameters, ShareVale::sharedInstance()->appID(), "a");
    // Here the status is under "code" and the message under "msg", not under letters as in the
    // balance request above.
    request("sdk/searchUserBuImeil.php", parameters, "code", "msg", deliver(std::move(success)), std::move(failed));
}

void getQuickPayHtmlUrlWithPrice(const KVText& price, const KVText& payerInfo, const KVText& productNmae,
                                 const KVText& ProductDescrip, const KVText& cpExtend,
                                 std::function<void(std::shared_ptr<QuickPay>)> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    // The letters start at "b" in this request. Price, payer, product and extension texts come
    // from the caller, the rest from ShareVale as it stands now; the phone type goes under "m",
    // not under "os" as in the wallet requests.
    setObjectForField(parameters, price, "b");
    setObjectForField(parameters, store->userName(), "c");
    setObjectForField(parameters, store->userID(), "d");
    setObjectForField(parameters, store->appID(), "e");
    setObjectForField(parameters, store->ServiceID(), "f");
    setObjectForField(parameters, store->gameID(), "g");
    setObjectForField(parameters, store->chenelid(), "h");
    setObjectForField(parameters, payerInfo, "j");
    setObjectForField(parameters, productNmae, "k");
    setObjectForField(parameters, ProductDescrip, "l");
    setObjectForField(parameters, store->phoneType(), "m");
    setObjectForField(parameters, cpExtend, "n");
    request("sdk/searchUserBuImeil.php", parameters, "a", "c", deliver(std::move(success)), std::move(failed));
}

void payRecordsWithStatus(const KVText& status, const KVText& page,
                          std::function<void(std::shared_ptr<OrderRecords>)> success, KVMessageBlock failed) {
    // No paging state is kept between calls: status and page go out as the caller gave them, so
    // the caller has to count pages and join the results itself.
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, store->userName(), "a");
    setObjectForField(parameters, store->appID(), "b");
    setObjectForField(parameters, status, "c");
    setObjectForField(parameters, page, "d");
    request("sdk/payRecords_page.php", parameters, "code", "msg", deliver(std::move(success)), std::move(failed));
}

void getGameDetailInfosuccess(std::function<void(const json& data)> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, store->appID(), "a");
    setObjectForField(parameters, store->gameID(), "b");
    request(
        "sdk/getGameDetail.php", parameters, "code", "msg",
        [success](const json& answer) {
            // Only the "data" part is handed on, as raw JSON without a model. It is passed by
            // reference, so a callback that needs it after returning must copy it.
            if (success) success(KVBASEResponse::valueAt(answer, "data"));
        },
        std::move(failed));
}

void GetPayWayssuccess(std::function<void(const KVText& merchantSettings)> success, KVMessageBlock failed) {
    auto store = ShareVale::sharedInstance();
    json parameters = json::object();
    setObjectForField(parameters, store->appID(), "a");
    setObjectForField(parameters, store->gameID(), "b");
    // failed is copied here, not moved, because it is needed twice: by the lambda when the list
    // has no matching entry, and by request() for a refused status or an unreachable server. Only
    // one of these happens per call.
    request(
        "sdk/getPayWay.php", parameters, "code", "msg",
        [success, failed](const json& answer) {
            // Type 2 is the server's code of Alipay; its "d" carries the
            // merchant settings, which are handed on and never logged.
            const json& data = KVBASEResponse::valueAt(answer, "data");
            // The array test matters because size() also answers 1 for a plain value and the
            // member count for an object, and the loop would then index something that is not a
            // list. Any other kind of "data" counts as 0 entries and ends in the failure below.
            const std::size_t count = data.is_array() ? data.size() : 0;
            foundation::systemLog("number===" + std::to_string(count));
            for (std::size_t i = 0; i < count; ++i) {
                // The first match wins: for entries with "a" of 1, 2 and 2, success gets the "d"
                // of the second and the third is not read. The return also keeps failed from
                // running after a match, even when no success callback was given.
                if (KVBASEResponse::integerAt(data[i], "a") == 2) {
                    if (success) success(KVBASEResponse::textAt(data[i], "d"));
                    return;
                }
            }
            // Reached although the server answered with status "1": the list was empty, was no
            // list, or had no entry of type 2.
            if (failed) failed(std::string(kNoAlipay));
        },
        failed);
}

void getWeiXinPayInfoWithPaytype(const KVText& paytype, const KVText& money, const KVText& username,
                                 const KVText& usrID, const KVText& serverID, const KVText& gameID,
                                 const KVText& phoneType, const KVText& otherMessage, const KVText& appid,
                                 const KVText& chanelid, const KVText& productName, const KVText& cpEX,
                                 std::function<void(std::shared_ptr<WeiXinInfo>)> Success, KVMessageBlock failed) {
    // Nothing is taken from ShareVale here; the caller provides every field, in the order
    // walletParameters() expects. The answer becomes a WeiXinInfo through deliver().
    request("sdk/wxpay_v2/wxpay.php",
            walletParameters(paytype, money, username, usrID, serverID, gameID, phoneType, otherMessage, appid,
                             chanelid, productName, cpEX),
            "code", "msg", deliver(std::move(Success)), std::move(failed));
}

void getQQWalletPayInfoWithPaytype(const KVText& paytype, const KVText& money, const KVText& username,
                                   const KVText& usrID, const KVText& serverID, const KVText& gameID,
                                   const KVText& phoneType, const KVText& otherMessage, const KVText& appid,
                                   const KVText& chanelid, const KVText& productName, const KVText& cpEX,
                                   std::function<void(std::shared_ptr<QQPayInfo>)> Success, KVMessageBlock failed) {
    // The same fields and the same status and message keys as the request above; only the path and
    // the model type, QQPayInfo, differ. A field needed by just one of the two has to be added
    // here or there, not in walletParameters().
    request("sdk/qqpay/qqpay.php",
            walletParameters(paytype, money, username, usrID, serverID, gameID, phoneType, otherMessage, appid,
                             chanelid, productName, cpEX),
            "code", "msg", deliver(std::move(Success)), std::move(failed));
}

void getGiffCodeForInfoid(const KVText&, std::function<void(const json&)>, KVMessageBlock) {}

void GetGamePresentHtmlsuccess(std::function<void(const json&)>, KVMessageBlock) {}
