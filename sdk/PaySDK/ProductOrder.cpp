/*
 * Builds the order text by running a fixed table of names and fields, then the extra pairs,
 * through one append helper. The table's order is the output order, so moving a row changes the
 * text and no longer fits a signature made over the old one.
 */
#include "sdk/PaySDK/ProductOrder.h"

namespace {

void appendPair(std::string& spec, const std::string& name, const std::string& value) {
    // Each pair adds at least an equals sign and two quotes, so an empty spec means the first
    // pair: partner="1", then &subject="A".
    if (!spec.empty()) spec += '&';
    spec += name;
    spec += "=\"";
    spec += value;
    spec += '"';
}

}  // namespace

std::string ProductOrder::description() const {
    const std::pair<const char*, const Text*> fields[] = {
        {"partner", &partner_},
        {"seller_id", &seller_},
        {"out_trade_no", &tradeNO_},
        {"subject", &productName_},
        {"body", &productDescription_},
        {"total_fee", &amount_},
        {"notify_url", &notifyURL_},
        {"service", &service_},
        {"payment_type", &paymentType_},
        {"_input_charset", &inputCharset_},
        {"it_b_pay", &itBPay_},
        {"show_url", &showUrl_},
        {"sign_date", &rsaDate_},
        {"app_id", &appID_},
    };
    std::string spec;
    for (const auto& [name, value] : fields) {
        if (value->has_value()) appendPair(spec, name, **value);
    }
    for (const auto& [key, value] : extraParams_) appendPair(spec, key, value);
    return spec;
}
