// WeChat Pay merchant-API signing: the digests, the signed parameter text, the
// unified-order package and the pay request for the WeChat client library.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Log.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"
#include "sdk/PaySDK/WXUtil.h"
#include "sdk/PaySDK/payRequsestHandler.h"

namespace {

using Dictionary = payRequsestHandler::Dictionary;

// The signs written out or computed in these tests hold for this key only. The package test's
// literal sign depends on it, so a changed key means a new literal there.
constexpr const char* apiKey = "19f6360dc5bba244e3e737c414b53ef6";

// Varies only the key. The first two arguments matter as well: reqWX hands them back as "appid"
// and "partnerid", which the pay request tests spell out.
payRequsestHandler handlerWithKey(const std::string& key) {
    return payRequsestHandler("wxd930ea5d5a258f4f", "1900000109", "60元宝", "600", "http://notify.localhost/wx",
                              "QX20260101120000001", key);
}

}  // namespace

// The expected texts also fix the letter case: upper-case hex for MD5, lower-case for SHA-1. The
// comparison is exact, and the merchant sign is this MD5 text as it stands. The third case is two
// characters but six bytes in UTF-8.
TEST(WXUtil, DigestsOfTheUtf8Bytes) {
    struct Case {
        std::string text, md5, sha1;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"中文", "A7BAC2239FCDCB3A067903D8077C4A07", "7be2d2d20c106eee0836c9bc2b939890a78e8fb3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WXUtil::md5(c.text), c.md5);
        EXPECT_EQ(WXUtil::sha1(c.text), c.sha1);
    }
}

// The sign is the MD5 of the sorted "name=value&" pairs followed by "key=" and the API key. Pairs
// with an empty value and those named "sign" or "key" are dropped first, so the fixed vector
// digests "a=1&b=2&key=Y".
TEST(payRequsestHandler, SignTextIsSortedPairsThenTheKey) {
    // The fixed vector: b = 2, a = 1, c empty, sign and key left out, API key Y.
    EXPECT_EQ(handlerWithKey("Y").createMd5Sign({{"b", "2"}, {"a", "1"}, {"c", ""}, {"sign", "X"}, {"key", "Y"}}),
              "6926AC05066282FFEA0E1C1D6D090C40");

    struct Case {
        const char* name;
        Dictionary params;
        // Keeps its trailing "&", because "key=" is joined on directly. When no pair survives it
        // is empty and the digest covers "key=" and the API key alone.
        std::string signedText;  // before "key=" and the API key
    };
    // The first case tells number order from plain text order: 9 is less than 10, so a9 comes
    // before a10, while a character comparison would put a10 first. Elsewhere character codes
    // decide: B is 66, _ is 95, a is 97 and b is 98.
    const Case cases[] = {
        {"digit runs by value", {{"a10", "x"}, {"a9", "y"}, {"a1", "z"}}, "a1=z&a9=y&a10=x&"},
        {"character codes", {{"b", "1"}, {"B", "2"}, {"_", "3"}, {"a", "4"}}, "B=2&_=3&a=4&b=1&"},
        {"values unescaped", {{"notify_url", "http://x.localhost/n?a=1&b=2"}, {"body", "游戏 <币>"}},
         "body=游戏 <币>&notify_url=http://x.localhost/n?a=1&b=2&"},
        {"only skipped keys", {{"sign", "S"}, {"key", "K"}, {"empty", ""}}, ""},
        {"nothing", {}, ""},
    };
    const auto handler = handlerWithKey(apiKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handler.createMd5Sign(c.params), WXUtil::md5(c.signedText + "key=" + apiKey));
    }
}

// An empty parameter is still written, as <c></c>, although the sign leaves it out. The digested
// text here is "a=1&b=2&key=" and the API key.
TEST(payRequsestHandler, PackageHasEveryParameterThenTheSign) {
    const auto handler = handlerWithKey(apiKey);
    const Dictionary params{{"b", "2"}, {"a", "1"}, {"c", ""}};
    EXPECT_EQ(handler.genPackage(params),
              "<xml>\n<a>1</a>\n<b>2</b>\n<c></c>\n<sign>72AAE3161ACDF7BADD9A0FDE9125D758</sign>\n</xml>");

    // Values are escaped as XML text; the sign is over the values as given.
    const Dictionary special{{"body", "A&B <1>"}};
    EXPECT_EQ(handler.genPackage(special), "<xml>\n<body>A&amp;B &lt;1&gt;</body>\n<sign>" +
                                               WXUtil::md5(std::string("body=A&B <1>&key=") + apiKey) +
                                               "</sign>\n</xml>");
}

TEST(payRequsestHandler, PayRequestCarriesTheServerSignAndLogsTheLocalOne) {
    WeiXinInfo info;
    info.setPrepayid("wx201410272009395522657a690389285100");
    info.setNoncestr("5K8264ILTKCH16CQ2502SI8ZNMTM67VS");
    info.setTimestamp("1414411784");
    info.setSign("C380BEC2BFD727A4B6845133519F3AD6");
    // These three differ from what the handler holds, so a value copied from the info instead of
    // the handler would fail the comparison below.
    info.setAppid("ignored");
    info.setPartnerid("ignored");
    info.setPackage("ignored");

    const auto handler = handlerWithKey(apiKey);
    // Has to exist before reqWX runs, since the lines looked for at the end are written during
    // that call.
    foundation::LogCapture log;
    const Dictionary request = handler.reqWX(info);

    const Dictionary expected{
        {"appid", "wxd930ea5d5a258f4f"},
        {"noncestr", "5K8264ILTKCH16CQ2502SI8ZNMTM67VS"},
        {"package", "Sign=WXPay"},
        {"partnerid", "1900000109"},
        {"timestamp", "1414411784"},
        {"prepayid", "wx201410272009395522657a690389285100"},
        {"sign", "C380BEC2BFD727A4B6845133519F3AD6"},
        {"errorCode", "0"},
    };
    EXPECT_EQ(request, expected);
    EXPECT_EQ(handler.sendPay(info), expected);

    // Covers the six request fields in key order, without "sign" and "errorCode". It differs from
    // the server's sign set above, which is the one the request must carry; the local one shows up
    // only in the log.
    const std::string localSign = WXUtil::md5(
        "appid=wxd930ea5d5a258f4f&noncestr=5K8264ILTKCH16CQ2502SI8ZNMTM67VS&package=Sign=WXPay"
        "&partnerid=1900000109&prepayid=wx201410272009395522657a690389285100&timestamp=1414411784&key=" +
        std::string(apiKey));
    const auto lines = log.systemLines();
    // Whole lines are matched, so the full-width equals sign and the closing line break are part
    // of what is expected.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "第二步签名成功，sign＝" + localSign + "\n"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "----本地加密后" + localSign + "---"), lines.end());
}

// Unset values come out as empty texts under their usual names, not as missing entries. The
// comparison covers the whole dictionary, so a dropped name would fail it.
TEST(payRequsestHandler, PayRequestFromEmptyParametersStillHasEveryKey) {
    const Dictionary request = handlerWithKey(apiKey).reqWX(WeiXinInfo{});
    const Dictionary expected{
        {"appid", "wxd930ea5d5a258f4f"}, {"noncestr", ""}, {"package", "Sign=WXPay"}, {"partnerid", "1900000109"},
        {"timestamp", ""},           {"prepayid", ""}, {"sign", ""},             {"errorCode", "0"},
    };
    EXPECT_EQ(request, expected);
}
