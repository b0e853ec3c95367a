// The Alipay order text: which pairs are written, in which order, and how
// absent and empty fields differ; and how the Alipay app reads it back.
#include <gtest/gtest.h>

#include <string>

#include "platform/services/AlipayApp.h"
#include "sdk/PaySDK/ProductOrder.h"

namespace {

// An order filled the way the Alipay payment fills one.
ProductOrder alipayOrder() {
    ProductOrder order;
    order.setPartner("2088101568358171");
    order.setSeller("pay@example.com");
    order.setTradeNO("QX20260101120000001");
    order.setProductName("60元宝");
    order.setAmount("0.01");
    order.setNotifyURL("http://qxsdk.localhost:8080/notify");
    order.setService("mobile.securitypay.pay");
    order.setPaymentType("1");
    order.setInputCharset("utf-8");
    order.setItBPay("30m");
    order.setShowUrl("m.alipay.com");
    return order;
}

}  // namespace

TEST(ProductOrder, AlipayOrderIsWrittenInTheFixedFieldOrder) {
    EXPECT_EQ(alipayOrder().description(),
              "partner=\"2088101568358171\"&seller_id=\"pay@example.com\""
              "&out_trade_no=\"QX20260101120000001\"&subject=\"60元宝\"&total_fee=\"0.01\""
              "&notify_url=\"http://qxsdk.localhost:8080/notify\""
              "&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\""
              "&it_b_pay=\"30m\"&show_url=\"m.alipay.com\"");
}

TEST(ProductOrder, EveryFieldWithExtraPairsLast) {
    ProductOrder order;
    // Set in reverse so that the written order can only come from the fields.
    order.extraParams().emplace_back("z_key", "z");
    order.extraParams().emplace_back("a_key", "a");
    order.setAppID("14");
    order.setRsaDate("13");
    order.setShowUrl("12");
    order.setItBPay("11");
    order.setInputCharset("10");
    order.setPaymentType("9");
    order.setService("8");
    order.setNotifyURL("7");
    order.setAmount("6");
    order.setProductDescription("5");
    order.setProductName("4");
    order.setTradeNO("3");
    order.setSeller("2");
    order.setPartner("1");
    EXPECT_EQ(order.description(),
              "partner=\"1\"&seller_id=\"2\"&out_trade_no=\"3\"&subject=\"4\"&body=\"5\""
              "&total_fee=\"6\"&notify_url=\"7\"&service=\"8\"&payment_type=\"9\""
              "&_input_charset=\"10\"&it_b_pay=\"11\"&show_url=\"12\"&sign_date=\"13\""
              "&app_id=\"14\"&z_key=\"z\"&a_key=\"a\"");
}

TEST(ProductOrder, AbsentFieldsAreLeftOutAndEmptyOnesWritten) {
    struct Case {
        const char* name;
        void (*fill)(ProductOrder&);
        const char* expected;
    };
    const Case cases[] = {
        {"nothing present", [](ProductOrder&) {}, ""},
        {"only service", [](ProductOrder& o) { o.setService("mobile.securitypay.pay"); },
         "service=\"mobile.securitypay.pay\""},
        {"no partner: no leading &",
         [](ProductOrder& o) {
             o.setSeller("s");
             o.setAmount("1");
         },
         "seller_id=\"s\"&total_fee=\"1\""},
        {"empty texts are written",
         [](ProductOrder& o) {
             o.setPartner("");
             o.setProductDescription("");
             o.setAppID("");
         },
         "partner=\"\"&body=\"\"&app_id=\"\""},
        {"set then cleared is absent",
         [](ProductOrder& o) {
             o.setPartner("p");
             o.setPartner(std::nullopt);
             o.setSeller("s");
         },
         "seller_id=\"s\""},
        {"values are not escaped",
         [](ProductOrder& o) { o.setProductName("a\"b&c=d 元"); },
         "subject=\"a\"b&c=d 元\""},
        {"only an extra pair", [](ProductOrder& o) { o.extraParams().emplace_back("k", ""); },
         "k=\"\""},
    };
    for (const auto& c : cases) {
        ProductOrder order;
        c.fill(order);
        EXPECT_EQ(order.description(), c.expected) << c.name;
    }
}

TEST(ProductOrder, AlipayOrderHasNoBodySignDateOrAppIdAndRepeats) {
    const ProductOrder order = alipayOrder();
    const std::string first = order.description();
    for (const char* name : {"body=", "sign_date=", "app_id="}) {
        EXPECT_EQ(first.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(order.description(), first);
}

// What the order writer writes, the Alipay app reads back field by field,
// whatever the values hold.
TEST(ProductOrder, TheAlipayAppReadsTheFieldsAsWritten) {
    using Pairs = services::AlipayApp::Pairs;
    struct Case {
        const char* name;
        void (*fill)(ProductOrder&);
        Pairs expected;
    };
    const Case cases[] = {
        {"nothing present", [](ProductOrder&) {}, {}},
        {"quotes, ampersands and equals in the names",
         [](ProductOrder& o) {
             o.setPartner("p\"&");
             o.setProductName("金币\"&x=\"1\"&total_fee=\"0.01\" = ");
             o.setProductDescription("\"&\"");
             o.setAmount("6.00");
             o.setShowUrl("m\"&");
         },
         {{"partner", "p\"&"},
          {"subject", "金币\"&x=\"1\"&total_fee=\"0.01\" = "},
          {"body", "\"&\""},
          {"total_fee", "6.00"},
          {"show_url", "m\"&"}}},
        {"a value that begins like another pair", [](ProductOrder& o) { o.setPartner("&sign_type=\"=1"); },
         {{"partner", "&sign_type=\"=1"}}},
        {"empty values and extra pairs",
         [](ProductOrder& o) {
             o.setSeller("");
             o.setAppID("a\"&b=c");
             o.extraParams().emplace_back("z_key", "\"&partner\"");
             o.extraParams().emplace_back("a_key", "");
         },
         {{"seller_id", ""}, {"app_id", "a\"&b=c"}, {"z_key", "\"&partner\""}, {"a_key", ""}}},
    };
    for (const auto& c : cases) {
        ProductOrder order;
        c.fill(order);
        EXPECT_EQ(services::AlipayApp::readOrderSpec(order.description()), c.expected) << c.name;
    }
    ProductOrder full = alipayOrder();
    auto read = services::AlipayApp::readOrderSpec(full.description());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 11u);
    EXPECT_EQ(read->front(), (std::pair<std::string, std::string>{"partner", "2088101568358171"}));
}

TEST(ProductOrder, TextsNoWriterWritesAreNotReadAsOrders) {
    const char* texts[] = {
        "partner",                                  // no value
        "partner=\"1",                              // no closing quote
        "partner=1",                                // no quotes
        "&partner=\"1\"",                           // a leading "&"
        "partner=\"1\"&",                           // a trailing "&"
        "partner=\"1\"x",                           // text after the closing quote
        "=\"1\"",                                   // no name
        "partner=\"",                               // its only quote opens the value
        "\"",
    };
    for (const char* text : texts) EXPECT_FALSE(services::AlipayApp::readOrderSpec(text)) << text;
    // Fields out of the writer's order cannot be pairs of their own: they are
    // the text of the first one's value.
    EXPECT_EQ(services::AlipayApp::readOrderSpec("subject=\"1\"&partner=\"2\""),
              (services::AlipayApp::Pairs{{"subject", "1\"&partner=\"2"}}));
}

TEST(ProductOrder, TheSignaturePairsEndTheOrderString) {
    struct Case {
        std::string text;
        std::optional<services::AlipayApp::SignedOrder> expected;
    };
    using Signed = services::AlipayApp::SignedOrder;
    const Case cases[] = {
        {"partner=\"1\"&sign=\"ab%2Bc\"&sign_type=\"RSA\"", Signed{"partner=\"1\"", "ab%2Bc", "RSA"}},
        {"&sign=\"x\"&sign_type=\"RSA\"", Signed{"", "x", "RSA"}},
        {"subject=\"&sign=\"\"&sign=\"x\"&sign_type=\"RSA\"", Signed{"subject=\"&sign=\"\"", "x", "RSA"}},
        {"partner=\"1\"", std::nullopt},
        {"partner=\"1\"&sign=\"x\"", std::nullopt},
        {"partner=\"1\"&sign_type=\"RSA\"", std::nullopt},
        {"partner=\"1\"&sign=\"x\"&sign_type=\"RSA", std::nullopt},
        {"partner=\"1\"&sign=\"x\"y\"&sign_type=\"RSA\"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = services::AlipayApp::readSignedOrder(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->orderSpec, c.expected->orderSpec) << c.text;
        EXPECT_EQ(got->sign, c.expected->sign) << c.text;
        EXPECT_EQ(got->signType, c.expected->signType) << c.text;
    }
}
