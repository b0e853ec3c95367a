// The QQ Wallet pay way launches nothing; its helper routines agree with the
// devserver's QQ Wallet parameters and token endpoint.
#include <gtest/gtest.h>

#include "sdk/NetWoring/KVPayAPI.h"
#include "tests/paysdk/PayRoadFixture.h"

using namespace paytest;

namespace {

class QQWalletTest : public PayRoadTest {};

TEST_F(QQWalletTest, LaunchesNothingAndItsSignatureMatchesTheServers) {
    std::shared_ptr<QQPayInfo> info;
    getQQWalletPayInfoWithPaytype(std::string("qq"), std::string("6"), std::string("payer"), std::string("r1"),
                                  std::string("s1"), std::string("41"), std::string("ios"), std::string("xx"),
                                  std::string("1001"), std::string("1001"), std::string("元宝"), std::string(""),
                                  [&](std::shared_ptr<QQPayInfo> i) { info = std::move(i); },
                                  [](const std::optional<std::string>&) {});
    ASSERT_TRUE(waitUntil([&] { return info != nullptr; }));

    auto plug = PayPlug::sharedInstance();
    plug->setPayWay(PayPlugWayQQWallet);
    plug->setQqInfo(info);
    plug->doPay(recorder());
    foundation::RunLoop::main().advance(5);
    EXPECT_TRUE(reports_.empty());
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    EXPECT_FALSE(ui::Application::shared().topAlert());

    EXPECT_EQ(PayPlug::getMySignatureWithAppId(info->appId().value_or(""), info->bargainorId().value_or(""),
                                               info->nonce().value_or(""), info->tokenId().value_or(""),
                                               "qx-dev-qq-wallet-key"),
              info->sig().value_or("?"));
    auto token = plug->getTokenIDForThisDemo();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
}

}  // namespace
