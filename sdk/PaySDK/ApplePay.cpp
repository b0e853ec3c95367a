/*
 * Runs a purchase as a chain of callbacks: doApplePay() asks for the product, the products
 * response adds the payment, and the queue then reports transactions, which are finished or left
 * open. productID_ and delivery_ carry the state between these steps. The object observes the
 * queue from create() on, so delivery_ can be needed before doApplePay() is ever called.
 */
#include "sdk/PaySDK/ApplePay.h"

#include "platform/foundation/Log.h"

using foundation::systemLog;

std::shared_ptr<ApplePay> ApplePay::create() {
    // The constructor is private, which rules out make_shared; registration waits until a
    // shared_ptr owns the object, because the queue is given that pointer.
    auto pay = std::shared_ptr<ApplePay>(new ApplePay());
    services::PaymentQueue::defaultQueue().addTransactionObserver(pay);
    return pay;
}

// Passes the raw pointer, since shared_from_this() no longer works once the last owner is gone.
ApplePay::~ApplePay() { services::PaymentQueue::defaultQueue().removeTransactionObserver(this); }

void ApplePay::doApplePay() {
    // An unset productID is requested as an empty identifier; nothing is bought then, because the
    // match in the response needs productID_ to be set.
    const std::string id = productID_.value_or("");
    if (!services::PaymentQueue::canMakePayments()) {
        systemLog("不允许程序内付费");
        return;
    }
    requestProductData(id);
}

void ApplePay::requestProductData(const std::string& productID) {
    systemLog("-------------请求对应的产品信息----------------");
    auto request = services::ProductsRequest::create({productID});
    request->setDelegate(shared_from_this());
    request->start();
}

void ApplePay::productsRequestDidReceiveResponse(services::ProductsRequest&,
                                                 const services::ProductsResponse& response) {
    systemLog("--------------收到产品反馈消息---------------------");
    if (response.products.empty()) {
        systemLog("--------------没有商品------------------");
        return;
    }
    std::string invalid = "(";
    // Identifiers "a" and "b" are logged as "(a, b)", and none as "()".
    for (std::size_t i = 0; i < response.invalidProductIdentifiers.size(); ++i)
        invalid += (i ? ", " : "") + response.invalidProductIdentifiers[i];
    systemLog("productID:" + invalid + ")");
    systemLog("产品付费数量:" + std::to_string(response.products.size()));
    const services::Product* wanted = nullptr;
    for (const auto& product : response.products) {
        systemLog(product.description());
        systemLog(product.localizedTitle);
        systemLog(product.localizedDescription);
        systemLog(product.price);
        systemLog(product.productIdentifier);
        // Compares with productID_ as it stands now, not with the identifier sent, so changing it
        // during a request changes what can be bought. The pointer leads into the response and is
        // valid only during this call.
        if (productID_ && product.productIdentifier == *productID_) wanted = &product;
    }
    // The store answers for the identifier asked for; an answer with other
    // products buys nothing.
    if (!wanted) return;
    auto payment = services::Payment::paymentWithProduct(*wanted);
    systemLog("发送购买请求");
    services::PaymentQueue::defaultQueue().addPayment(payment);
}

void ApplePay::requestDidFailWithError(services::ProductsRequest&, const std::string& error) {
    systemLog("------------------错误-----------------:" + error);
}

void ApplePay::requestDidFinish(services::ProductsRequest&) { systemLog("------------反馈信息结束-----------------"); }

void ApplePay::paymentQueueUpdatedTransactions(services::PaymentQueue&,
                                               const std::vector<services::PaymentTransaction>& transactions) {
    for (const auto& transaction : transactions) {
        switch (transaction.transactionState) {
            case services::TransactionStatePurchasing: systemLog("商品添加进列表"); break;
            case services::TransactionStatePurchased:
            case services::TransactionStateRestored:
                systemLog(transaction.transactionState == services::TransactionStatePurchased ? "交易完成"
                                                                                               : "已经购买过商品");
                // Finished only once the product is in the player's hands.
                if (delivery_ && delivery_(transaction)) completeTransaction(transaction);
                break;
            case services::TransactionStateFailed:
                systemLog("交易失败");
                // Finished without asking delivery_, as there is no product to hand over.
                completeTransaction(transaction);
                break;
            default: break;
        }
    }
}

// Checks neither state nor delivery, so the caller must have settled both: a finished transaction
// is not offered again.
void ApplePay::completeTransaction(const services::PaymentTransaction& transaction) {
    systemLog("交易结束");
    services::PaymentQueue::defaultQueue().finishTransaction(transaction);
}
