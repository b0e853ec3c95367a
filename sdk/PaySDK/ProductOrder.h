// One Alipay order in the text form the Alipay client library's pay operation
// takes: optional text fields and `description`, which writes the present
// fields as name="value" pairs joined by "&" (the orderSpec).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class ProductOrder {
public:
    using Text = std::optional<std::string>;
    // Extra pairs, written after the fixed fields in the order they are listed.
    using ExtraParams = std::vector<std::pair<std::string, std::string>>;

    const Text& partner() const { return partner_; }
    void setPartner(Text value) { partner_ = std::move(value); }
    const Text& seller() const { return seller_; }
    void setSeller(Text value) { seller_ = std::move(value); }
    const Text& tradeNO() const { return tradeNO_; }
    void setTradeNO(Text value) { tradeNO_ = std::move(value); }
    const Text& productName() const { return productName_; }
    void setProductName(Text value) { productName_ = std::move(value); }
    const Text& productDescription() const { return productDescription_; }
    void setProductDescription(Text value) { productDescription_ = std::move(value); }
    const Text& amount() const { return amount_; }
    void setAmount(Text value) { amount_ = std::move(value); }
    const Text& notifyURL() const { return notifyURL_; }
    void setNotifyURL(Text value) { notifyURL_ = std::move(value); }
    const Text& service() const { return service_; }
    void setService(Text value) { service_ = std::move(value); }
    const Text& paymentType() const { return paymentType_; }
    void setPaymentType(Text value) { paymentType_ = std::move(value); }
    const Text& inputCharset() const { return inputCharset_; }
    void setInputCharset(Text value) { inputCharset_ = std::move(value); }
    const Text& itBPay() const { return itBPay_; }
    void setItBPay(Text value) { itBPay_ = std::move(value); }
    const Text& showUrl() const { return showUrl_; }
    void setShowUrl(Text value) { showUrl_ = std::move(value); }
    const Text& rsaDate() const { return rsaDate_; }
    void setRsaDate(Text value) { rsaDate_ = std::move(value); }
    const Text& appID() const { return appID_; }
    void setAppID(Text value) { appID_ = std::move(value); }

    // Callers fill the entries in place; the dictionary itself is never
    // replaced.
    ExtraParams& extraParams() { return extraParams_; }
    const ExtraParams& extraParams() const { return extraParams_; }

    // The orderSpec: each present field as name="value" in the fixed order
    // partner, seller_id, out_trade_no, subject, body, total_fee, notify_url,
    // service, payment_type, _input_charset, it_b_pay, show_url, sign_date,
    // app_id, then the extra pairs, joined by "&". Values are written as held,
    // unescaped; an empty value gives "". Empty when nothing is present.
    std::string description() const;

private:
    Text partner_;
    Text seller_;
    Text tradeNO_;
    Text productName_;
    Text productDescription_;
    Text amount_;
    Text notifyURL_;
    Text service_;
    Text paymentType_;
    Text inputCharset_;
    Text itBPay_;
    Text showUrl_;
    Text rsaDate_;
    Text appID_;
    ExtraParams extraParams_;
};
