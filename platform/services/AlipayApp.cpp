#include "platform/services/AlipayApp.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string_view>
#include <vector>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/net/URL.h"
#include "platform/services/AlipaySDK.h"
#include "platform/services/HTTPExchange.h"
#include "platform/services/OtherApps.h"
#include "platform/services/PaymentAppScreen.h"

namespace services {

namespace {

// The fields the order writer writes, in its order; other names come after
// them.
constexpr std::string_view kOrderFields[] = {"partner",    "seller_id",      "out_trade_no", "subject", "body",
                                             "total_fee",  "notify_url",     "service",      "payment_type",
                                             "_input_charset", "it_b_pay",   "show_url",     "sign_date", "app_id"};
constexpr std::size_t kOtherField = std::size(kOrderFields);

std::size_t fieldRank(std::string_view name) {
    for (std::size_t i = 0; i < kOtherField; ++i)
        if (kOrderFields[i] == name) return i;
    return kOtherField;
}

// A pair named `rank` may stand before one named `right`: the known fields in
// their order, then other names.
bool mayPrecede(std::size_t rank, std::size_t right) { return rank < right || (rank == kOtherField && right == kOtherField); }

// The name of a pair that begins at `at` (name, '=', '"'), or nothing.
std::optional<std::string_view> pairNameAt(std::string_view s, std::size_t at) {
    const std::size_t eq = s.find_first_of("=&\"", at);
    if (eq == std::string_view::npos || s[eq] != '=' || eq == at || eq + 1 >= s.size() || s[eq + 1] != '"')
        return std::nullopt;
    return s.substr(at, eq - at);
}

// RSA PKCS#1 v1.5 SHA-1 check of `text` against `signature` under the public
// key body `publicKey`.
bool verifySignature(const std::string& text, const foundation::Bytes& signature, const std::string& publicKey) {
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t i = 0; i < publicKey.size(); i += 64) pem += publicKey.substr(i, 64) + "\n";
    pem += "-----END PUBLIC KEY-----\n";
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    bool ok = false;
    if (key) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
             EVP_DigestVerify(ctx, signature.data(), signature.size(),
                              reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
    }
    BIO_free(bio);
    return ok;
}

bool isAmount(const std::string& text) {
    static const std::regex amount("[0-9]{1,9}(\\.[0-9]{1,2})?");
    return std::regex_match(text, amount) && text.find_first_not_of("0.") != std::string::npos;
}

// The MD5 signature of a notice: the non-empty pairs but "sign" and
// "sign_type", sorted by name, as name=value joined by "&", then the key.
std::string noticeSign(const std::map<std::string, std::string>& pairs, const std::string& key) {
    std::string text;
    for (const auto& [name, value] : pairs) {
        if (name == "sign" || name == "sign_type" || value.empty()) continue;
        if (!text.empty()) text += '&';
        text += name + "=" + value;
    }
    return foundation::Digest::hex(foundation::Digest::md5(text + key));
}

std::string timeText(double seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

}  // namespace

std::optional<AlipayApp::SignedOrder> AlipayApp::readSignedOrder(std::string_view s) {
    // Each signature pair's value is free of '"', and the last pairs are
    // the signature's, whatever the order text before them holds.
    auto lastPair = [](std::string_view text, std::string_view opening) -> std::optional<std::size_t> {
        const std::size_t at = text.rfind(opening);
        if (at == std::string_view::npos || text.empty() || text.back() != '"') return std::nullopt;
        const std::size_t value = at + opening.size();
        if (value > text.size() - 1 || text.substr(value, text.size() - 1 - value).find('"') != std::string_view::npos)
            return std::nullopt;
        return at;
    };
    constexpr std::string_view typeOpening = "&sign_type=\"", signOpening = "&sign=\"";
    const auto type = lastPair(s, typeOpening);
    if (!type) return std::nullopt;
    const std::string_view head = s.substr(0, *type);
    const auto sign = lastPair(head, signOpening);
    if (!sign) return std::nullopt;
    SignedOrder order;
    order.orderSpec = std::string(head.substr(0, *sign));
    order.sign = std::string(head.substr(*sign + signOpening.size(), head.size() - 1 - *sign - signOpening.size()));
    order.signType = std::string(s.substr(*type + typeOpening.size(), s.size() - 1 - *type - typeOpening.size()));
    return order;
}

std::optional<AlipayApp::Pairs> AlipayApp::readOrderSpec(std::string_view s) {
    if (s.empty()) return Pairs{};
    if (s.back() != '"') return std::nullopt;
    // Where a pair may begin: the start of the text, and after every '"&'
    // that a name and '="' follow.
    struct Start {
        std::size_t at;     // the pair's first character
        std::string_view name;
        std::size_t rank;
        std::size_t value;  // its value's first character (after '="')
        bool reached;       // the text before it reads as pairs that may precede it
    };
    std::vector<Start> starts;
    auto candidate = [&](std::size_t at) {
        if (auto name = pairNameAt(s, at)) starts.push_back({at, *name, fieldRank(*name), at + name->size() + 2, false});
    };
    candidate(0);
    if (starts.empty()) return std::nullopt;
    for (std::size_t at = 1; at + 1 < s.size(); ++at)
        if (s[at] == '&' && s[at - 1] == '"') candidate(at + 1);

    // From the start: a pair beginning at `at` is reached when an earlier
    // reached pair of a rank that may precede it has its closing '"' just
    // before the '&' (its value may be empty, never shorter). Per rank, the
    // earliest value of a reached pair is all that matters.
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t earliestValue[kOtherField + 1];
    std::fill(std::begin(earliestValue), std::end(earliestValue), kNone);
    for (auto& start : starts) {
        if (start.at == 0) {
            start.reached = true;
        } else {
            const std::size_t closing = start.at - 2;
            for (std::size_t rank = 0; rank <= kOtherField && !start.reached; ++rank)
                start.reached = earliestValue[rank] <= closing && mayPrecede(rank, start.rank);
        }
        if (start.reached) earliestValue[start.rank] = std::min(earliestValue[start.rank], start.value);
    }

    // From the end: each pair begins at the last reached start that may
    // precede the pair to its right and leaves room for its value.
    Pairs pairs;
    std::size_t end = s.size();  // one past the pair's closing '"'
    std::size_t right = kOtherField + 1;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (it->at >= end || !it->reached || !mayPrecede(it->rank, right) || it->value > end - 1) continue;
        pairs.emplace_back(std::string(it->name), std::string(s.substr(it->value, end - 1 - it->value)));
        if (it->at == 0) {
            std::reverse(pairs.begin(), pairs.end());
            return pairs;
        }
        end = it->at - 1;
        right = it->rank;
    }
    return std::nullopt;
}

std::optional<std::string> AlipayApp::checkOrder(const std::string& orderString,
                                                 std::map<std::string, std::string>& fields) const {
    auto order = readSignedOrder(orderString);
    if (!order || order->signType != "RSA") return std::string("订单未签名");
    auto pairs = readOrderSpec(order->orderSpec);
    if (!pairs) return std::string("订单格式错误");
    std::map<std::string, std::string> read;
    for (const auto& [name, value] : *pairs) read[name] = value;

    // The merchant's key checks the order text exactly as written; its
    // fields count only once it checks out.
    auto merchant = merchants_.find(read["partner"]);
    if (merchant == merchants_.end()) return std::string("商户未签约");
    auto base64 = foundation::TextEncoding::percentDecode(order->sign);
    auto signature = base64 ? foundation::Digest::base64Decode(*base64) : std::nullopt;
    if (!signature || !verifySignature(order->orderSpec, *signature, merchant->second.publicKey))
        return std::string("签名验证失败");
    fields = std::move(read);
    if (fields["service"] != "mobile.securitypay.pay" || fields["out_trade_no"].empty() ||
        !isAmount(fields["total_fee"]) || !net::URL::parse(fields["notify_url"]))
        return std::string("订单参数错误");
    return std::nullopt;
}

bool AlipayApp::handleURL(const std::string& text) {
    auto url = net::URL::parse(text);
    if (!url || url->host() != std::string("alipayclient")) return false;
    auto query = formDecode(url->query().value_or(""));
    if (query["fromAppUrlScheme"].empty() || query["orderString"].empty()) return false;

    // One order at a time: a new order ends the one the player left open.
    if (order_) finish("6001", "用户中途取消", false);

    auto order = std::make_shared<Order>();
    order->payID = query["payID"];
    order->fromScheme = query["fromAppUrlScheme"];
    order->orderString = query["orderString"];
    order_ = order;
    screen_ = PaymentAppScreen::show(AppName);
    std::weak_ptr<AlipayApp> weak = weak_from_this();
    if (auto refusal = checkOrder(order->orderString, order->fields)) {
        foundation::systemLog("alipay: order refused: " + *refusal);
        const std::string memo = *refusal;
        screen_->setContent({"订单信息校验失败", memo}, {{BackTitle, [weak, memo] {
                                                              if (auto self = weak.lock()) self->finish("4000", memo, false);
                                                          }}});
        return true;
    }
    screen_->setContent({"商品: " + order->fields["subject"], "金额: ¥" + order->fields["total_fee"],
                         "收款方: " + order->fields["seller_id"]},
                        {{PayTitle, [weak] {
                              if (auto self = weak.lock()) self->pay();
                          }},
                         {CancelTitle, [weak] {
                              if (auto self = weak.lock()) self->finish("6001", "用户中途取消", false);
                          }}});
    return true;
}

void AlipayApp::pay() {
    if (!order_ || !screen_) return;
    auto order = order_;
    const auto& merchant = merchants_.at(order->fields["partner"]);
    const double now = foundation::RunLoop::main().now();
    std::map<std::string, std::string> notice{
        {"notify_time", timeText(now)},
        {"notify_type", "trade_status_sync"},
        {"notify_id", foundation::Digest::hex(foundation::Digest::md5(order->orderString + std::to_string(now)))},
        {"out_trade_no", order->fields["out_trade_no"]},
        {"trade_no", "2026" + std::to_string(static_cast<long long>(now)) + std::to_string(++tradeCounter_)},
        {"subject", order->fields["subject"]},
        {"total_fee", order->fields["total_fee"]},
        {"trade_status", "TRADE_SUCCESS"},
        {"seller_id", order->fields["seller_id"]},
        {"partner", order->fields["partner"]},
        {"buyer_id", "2088000000009999"},
        {"sign_type", "MD5"},
    };
    notice["sign"] = noticeSign(notice, merchant.notifyKey);
    screen_->setContent({"正在付款…"}, {});
    std::weak_ptr<AlipayApp> weak = weak_from_this();
    postExchange(order->fields["notify_url"], "application/x-www-form-urlencoded",
                 formEncode({notice.begin(), notice.end()}), [weak, order](const HTTPAnswer& answer) {
                     auto self = weak.lock();
                     if (!self || self->order_ != order) return;
                     if (answer.status && answer.body == "success") self->finish("9000", "", true);
                     else if (!answer.status) self->finish("8000", "支付结果确认中", false);
                     else self->finish("4000", "商户未确认订单", false);
                 });
}

void AlipayApp::finish(const std::string& status, const std::string& memo, bool success) {
    auto order = std::move(order_);
    if (screen_) screen_->close();
    screen_.reset();
    if (!order) return;
    nlohmann::json result = {{"resultStatus", status},
                             {"memo", memo},
                             {"result", success ? order->orderString + "&success=\"true\"" : ""}};
    const std::string url = order->fromScheme + "://" + AlipaySDK::ReturnHost + "/?" +
                            formEncode({{"payID", order->payID}, {"result", result.dump()}});
    if (!returnToApplication(url, AlipaySDK::SourceApplication))
        foundation::systemLog("alipay: no application declares the return scheme " + order->fromScheme);
}

}  // namespace services
