// The payment side of the SDK server protocol. Each call that sends a request
// builds a new request dictionary with one-letter fields, posts it through
// NetWorkManager, judges the answer's status (success exactly when it is the
// text "1") and calls exactly one of its two callbacks, once, on the main
// loop. Any object may issue them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/Model/GetMyRRResult.h"
#include "sdk/NetWoring/Model/HelpQQAndTel.h"
#include "sdk/NetWoring/Model/MZbPay.h"
#include "sdk/NetWoring/Model/NotifyServer.h"
#include "sdk/NetWoring/Model/OrderRecords.h"
#include "sdk/NetWoring/Model/QQPayInfo.h"
#include "sdk/NetWoring/Model/QuickPay.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"

using KVText = std::optional<std::string>;

// Alipay order registration, "sdk/alipay/alipay.php". Failure: the answer's
// "b"; the transport error's description when the server cannot be reached.
void sendSelfSERVERPayMoney(const KVText& money, const KVText& roleid, const KVText& serverID,
                            const KVText& orderNumber, const KVText& otherPayInfo, const KVText& productName,
                            const KVText& cpExtend, std::function<void(std::shared_ptr<NotifyServer>)> success,
                            KVMessageBlock failed);

// Platform-currency balance, "sdk/mzbpay/getMZB.php". Failure: "c".
void GetMyRRMoneyWithsuccess(std::function<void(std::shared_ptr<GetMyRRResult>)> success, KVMessageBlock failed);

// Platform-currency payment, "sdk/mzbpay/mzbnew.php". Failure: ("b", status)
// for the status "-9", else ("c", status); ("无法连接服务器", "501") when the
// server cannot be reached.
void rrPayWithPayMoney(const KVText& PayMoney, const KVText& productName, const KVText& prductDescrip,
                       const KVText& cpExtend, const KVText& roleID,
                       std::function<void(std::shared_ptr<MZbPay>)> success, KVMessageCodeBlock failed);

// Customer-service contacts, "sdk/searchUserBuImeil.php". Failure: "msg".
void GetServiceQQAndPhonesuccess(std::function<void(std::shared_ptr<HelpQQAndTel>)> success,
                                 KVMessageBlock failed);

// Quick-pay page, "sdk/searchUserBuImeil.php". Failure: "c".
void getQuickPayHtmlUrlWithPrice(const KVText& price, const KVText& payerInfo, const KVText& productNmae,
                                 const KVText& ProductDescrip, const KVText& cpExtend,
                                 std::function<void(std::shared_ptr<QuickPay>)> success, KVMessageBlock failed);

// Charge records, "sdk/payRecords_page.php". Failure: "msg".
void payRecordsWithStatus(const KVText& status, const KVText& page,
                          std::function<void(std::shared_ptr<OrderRecords>)> success, KVMessageBlock failed);

// Game detail, "sdk/getGameDetail.php": the answer's "data" as it is.
void getGameDetailInfosuccess(std::function<void(const nlohmann::json& data)> success, KVMessageBlock failed);

// Pay-way list, "sdk/getPayWay.php": the "d" text of the first entry whose
// "a" reads as 2 (Alipay), which holds the merchant settings; "支付宝信息错误"
// when there is none. Failure: "msg".
void GetPayWayssuccess(std::function<void(const KVText& merchantSettings)> success, KVMessageBlock failed);

// WeChat Pay parameters, "sdk/wxpay_v2/wxpay.php". Failure: "msg".
void getWeiXinPayInfoWithPaytype(const KVText& paytype, const KVText& money, const KVText& username,
                                 const KVText& usrID, const KVText& serverID, const KVText& gameID,
                                 const KVText& phoneType, const KVText& otherMessage, const KVText& appid,
                                 const KVText& chanelid, const KVText& productName, const KVText& cpEX,
                                 std::function<void(std::shared_ptr<WeiXinInfo>)> Success, KVMessageBlock failed);

// QQ Wallet parameters, "sdk/qqpay/qqpay.php", with the fields of the WeChat
// request. Failure: "msg".
void getQQWalletPayInfoWithPaytype(const KVText& paytype, const KVText& money, const KVText& username,
                                   const KVText& usrID, const KVText& serverID, const KVText& gameID,
                                   const KVText& phoneType, const KVText& otherMessage, const KVText& appid,
                                   const KVText& chanelid, const KVText& productName, const KVText& cpEX,
                                   std::function<void(std::shared_ptr<QQPayInfo>)> Success, KVMessageBlock failed);

// These two send nothing and call neither callback.
void getGiffCodeForInfoid(const KVText& infoid, std::function<void(const nlohmann::json&)> success,
                          KVMessageBlock failed);
void GetGamePresentHtmlsuccess(std::function<void(const nlohmann::json&)> success, KVMessageBlock failed);
