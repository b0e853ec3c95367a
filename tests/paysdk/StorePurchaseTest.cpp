// The store purchase class over the stand-in store: a product bought and its
// transaction finished once delivered, a request for an unknown product, the
// store's refusals, and a bought product that survives a crash before its
// delivery. On the manual clock; the store's file lives in the test's home.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/PaymentApps.h"
#include "platform/services/PaymentQueue.h"
#include "platform/services/ProductCatalogue.h"
#include "platform/ui/Application.h"
#include "sdk/PaySDK/ApplePay.h"
#include "tests/networing/NetworingFixture.h"

namespace {

const std::string gold = "com.qxlum.portal.gold60";

class StorePurchaseTest : public NetworingTest {
protected:
    void SetUp() override {
        NetworingTest::SetUp();
        foundation::RunLoop::main().useManualClock();
        restartStore();
    }
    void TearDown() override {
        foundation::RunLoop::main().runUntilIdle();
        services::PaymentQueue::defaultQueue().resetForTesting();
        services::ProductCatalogue::shared().clear();
        ui::Application::shared().resetForTesting();
        NetworingTest::TearDown();
    }

    // A new process: the store's queue forgets what it held in memory, and the
    // catalogue is installed again as at start.
    static void restartStore() {
        services::PaymentQueue::defaultQueue().resetForTesting();
        services::ProductCatalogue::shared().clear();
        ui::Application::shared().resetForTesting();
        services::registerPaymentApps();
    }

    // A purchase object whose delivery answers `delivers`, counting deliveries.
    std::shared_ptr<ApplePay> purchase(bool delivers) {
        auto pay = ApplePay::create();
        pay->setProductID(gold);
        pay->setDeliveryBlock([this, delivers](const services::PaymentTransaction& t) {
            delivered_.push_back(t.payment.productIdentifier);
            return delivers;
        });
        return pay;
    }

    static bool logged(const foundation::LogCapture& log, const std::string& line) {
        auto lines = log.systemLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static std::size_t storedTransactions() {
        auto text = foundation::files::readFile(services::PaymentQueue::storePath());
        if (!text) return 0;
        return nlohmann::json::parse(*text)["transactions"].size();
    }

    std::vector<std::string> delivered_;
};

TEST_F(StorePurchaseTest, AProductBoughtIsDeliveredAndItsTransactionFinished) {
    foundation::LogCapture log;
    auto pay = purchase(true);
    pay->doApplePay();
    foundation::RunLoop::main().runUntilIdle();

    const std::vector<std::string> expected = {
        "-------------请求对应的产品信息----------------", "--------------收到产品反馈消息---------------------",
        "productID:()", "产品付费数量:1", "<Product com.qxlum.portal.gold60 \"60元宝\" 6.00>", "60元宝", "60个元宝",
        "6.00", gold, "发送购买请求", "------------反馈信息结束-----------------", "商品添加进列表", "交易完成",
        "交易结束"};
    EXPECT_EQ(log.systemLines(), expected);
    EXPECT_EQ(delivered_, std::vector<std::string>{gold});
    EXPECT_TRUE(services::PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_EQ(storedTransactions(), 0u);
}

TEST_F(StorePurchaseTest, NothingIsBoughtWhenTheStoreCannotSell) {
    struct Case {
        const char* name;
        std::function<void(ApplePay&)> arrange;
        std::string line;
    };
    const Case cases[] = {
        {"unknown product", [](ApplePay& p) { p.setProductID(std::string("com.qxlum.portal.none")); },
         "--------------没有商品------------------"},
        {"no product id", [](ApplePay& p) { p.setProductID(std::nullopt); }, "--------------没有商品------------------"},
        {"payments not allowed", [](ApplePay&) { services::ProductCatalogue::shared().setPaymentsAllowed(false); },
         "不允许程序内付费"},
        {"store unreachable", [](ApplePay&) { services::ProductCatalogue::shared().setReachable(false); },
         "------------------错误-----------------:无法连接到 App Store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartStore();
        foundation::LogCapture log;
        auto pay = purchase(true);
        c.arrange(*pay);
        pay->doApplePay();
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(logged(log, c.line));
        EXPECT_FALSE(logged(log, "发送购买请求"));
        EXPECT_TRUE(services::PaymentQueue::defaultQueue().transactions().empty());
        EXPECT_TRUE(delivered_.empty());
    }
}

TEST_F(StorePurchaseTest, ABoughtProductLeftUndeliveredByACrashComesBackAfterARestart) {
    struct Case {
        const char* name;
        bool settleBeforeCrash;  // the store had answered "purchased" before the crash
    };
    for (const auto& c : {Case{"purchased, not delivered", true}, Case{"still purchasing", false}}) {
        SCOPED_TRACE(c.name);
        delivered_.clear();
        {
            auto pay = purchase(false);  // the process dies before the delivery succeeds
            pay->doApplePay();
            foundation::RunLoop::main().runUntilIdle();
            if (!c.settleBeforeCrash) {
                // End the "process" as soon as the payment is in the queue.
                services::PaymentQueue::defaultQueue().addPayment({gold, 1});
            }
        }
        const std::size_t left = services::PaymentQueue::defaultQueue().transactions().size();
        ASSERT_GE(left, 1u);
        EXPECT_EQ(storedTransactions(), left);

        restartStore();
        foundation::LogCapture log;
        auto pay = purchase(true);
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(delivered_.size(), 1 + left);  // the failed delivery before the crash, then each one again
        EXPECT_TRUE(logged(log, "交易结束"));
        EXPECT_TRUE(services::PaymentQueue::defaultQueue().transactions().empty());
        EXPECT_EQ(storedTransactions(), 0u);
        pay.reset();
        restartStore();
    }
}

TEST_F(StorePurchaseTest, TheQueueRefusesToFinishWhatIsNotSettledAndSurvivesABrokenFile) {
    auto& queue = services::PaymentQueue::defaultQueue();
    queue.addPayment({gold, 1});
    auto t = queue.transactions().at(0);
    EXPECT_FALSE(queue.finishTransaction(t));  // still being purchased
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(queue.finishTransaction(queue.transactions().at(0)));
    EXPECT_FALSE(queue.finishTransaction(t));  // gone already

    ASSERT_TRUE(foundation::files::writeFileAtomically(services::PaymentQueue::storePath(), "{not json"));
    restartStore();
    EXPECT_TRUE(services::PaymentQueue::defaultQueue().transactions().empty());
}

}  // namespace
