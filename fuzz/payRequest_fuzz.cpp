// What the stand-in payment apps read from the application: the Alipay app's
// order string and the WeChat app's pay request URL. Any bytes read as an
// order text give pairs that write the same text again; any order the order
// writer writes (fields split from the input at line breaks, missing where a
// line is "-") is read back field by field, unless a value itself holds what
// reads as the opening of another pair.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/services/AlipayApp.h"
#include "platform/services/WeChatApp.h"
#include "sdk/PaySDK/ProductOrder.h"

namespace {

constexpr std::array<const char*, 14> kFields = {"partner",  "seller_id",      "out_trade_no", "subject",
                                                 "body",     "total_fee",      "notify_url",   "service",
                                                 "payment_type", "_input_charset", "it_b_pay", "show_url",
                                                 "sign_date", "app_id"};

std::string written(const services::AlipayApp::Pairs& pairs) {
    std::string text;
    for (const auto& [name, value] : pairs) {
        if (!text.empty()) text += '&';
        text += name + "=\"" + value + "\"";
    }
    return text;
}

// Whether a value, between its quotes, holds what reads as the opening of a
// pair ('"&NAME="'): of a field of the writer, or, after the last pair, of
// any name. Such an order reads as more pairs than were written.
bool opensAPair(const std::string& value, bool last) {
    const std::string quoted = "\"" + value + "\"";
    for (std::size_t at = quoted.find("\"&"); at != std::string::npos; at = quoted.find("\"&", at + 1)) {
        const std::size_t name = at + 2;
        const std::size_t eq = quoted.find_first_of("=&\"", name);
        if (eq == std::string::npos || quoted[eq] != '=' || eq == name || eq + 1 >= quoted.size() || quoted[eq + 1] != '"')
            continue;
        if (last) return true;
        for (const char* field : kFields)
            if (quoted.compare(name, eq - name, field) == 0) return true;
    }
    return false;
}

void readAsOrderString(std::string_view text) {
    if (auto pairs = services::AlipayApp::readOrderSpec(text)) {
        if (written(*pairs) != text) __builtin_trap();
    }
    if (auto order = services::AlipayApp::readSignedOrder(text)) {
        const std::string again = order->orderSpec + "&sign=\"" + order->sign + "\"&sign_type=\"" + order->signType + "\"";
        if (again != text) __builtin_trap();
    }
    static const services::AlipayApp app({});
    std::map<std::string, std::string> fields;
    if (!app.checkOrder(std::string(text), fields)) __builtin_trap();  // no merchant: never accepted
}

void writeAndReadBack(std::string_view text) {
    using Setter = void (ProductOrder::*)(ProductOrder::Text);
    static constexpr std::array<Setter, 14> setters = {
        &ProductOrder::setPartner,      &ProductOrder::setSeller,      &ProductOrder::setTradeNO,
        &ProductOrder::setProductName,  &ProductOrder::setProductDescription, &ProductOrder::setAmount,
        &ProductOrder::setNotifyURL,    &ProductOrder::setService,     &ProductOrder::setPaymentType,
        &ProductOrder::setInputCharset, &ProductOrder::setItBPay,      &ProductOrder::setShowUrl,
        &ProductOrder::setRsaDate,      &ProductOrder::setAppID};
    ProductOrder order;
    services::AlipayApp::Pairs expected;
    bool ambiguous = false;
    for (std::size_t i = 0; i < setters.size() && !text.empty(); ++i) {
        const std::size_t end = text.find('\n');
        const std::string value(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (value == "-") continue;
        (order.*setters[i])(value);
        expected.emplace_back(kFields[i], value);
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        ambiguous = ambiguous || opensAPair(expected[i].second, i + 1 == expected.size());
    const std::string spec = order.description();
    auto read = services::AlipayApp::readOrderSpec(spec);
    if (!read) __builtin_trap();
    if (!ambiguous && *read != expected) __builtin_trap();
    auto signedOrder = services::AlipayApp::readSignedOrder(spec + "&sign=\"c2ln\"&sign_type=\"RSA\"");
    if (!signedOrder || signedOrder->orderSpec != spec || signedOrder->sign != "c2ln") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readAsOrderString(text);
    writeAndReadBack(text);
    // The query's pairs are split at "&": never more pairs than that.
    if (auto request = services::WeChatApp::readPayRequest(std::string(text))) {
        std::size_t ampersands = 0;
        for (char c : text) ampersands += c == '&';
        if (request->query.size() > ampersands + 1) __builtin_trap();
    }
    return 0;
}
