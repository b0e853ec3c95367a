// Buys one in-app product through the store: asks the store for the product of
// productID, adds a payment for it to the default payment queue and watches
// the queue's transactions, logging each step to the system log.
//
// A bought product is never lost: a purchased or restored transaction is
// handed to the delivery callback, and only when the callback says the
// product was delivered is the transaction finished; otherwise (no callback,
// or the delivery failed) it stays in the store's queue, which delivers it
// again to the next observer, after a restart too. A failed transaction bought
// nothing and is finished.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/PaymentQueue.h"
#include "platform/services/ProductsRequest.h"

class ApplePay : public services::PaymentTransactionObserver,
                 public services::ProductsRequestDelegate,
                 public std::enable_shared_from_this<ApplePay> {
public:
    // Hands a purchased or restored transaction's product to the player;
    // true when it was delivered.
    using DeliveryBlock = std::function<bool(const services::PaymentTransaction& transaction)>;

    // A new purchase object, registered as an observer of the default queue.
    static std::shared_ptr<ApplePay> create();
    ~ApplePay() override;

    const std::optional<std::string>& productID() const { return productID_; }
    void setProductID(std::optional<std::string> id) { productID_ = std::move(id); }
    const DeliveryBlock& deliveryBlock() const { return delivery_; }
    void setDeliveryBlock(DeliveryBlock block) { delivery_ = std::move(block); }

    void doApplePay();
    void requestProductData(const std::string& productID);

    void productsRequestDidReceiveResponse(services::ProductsRequest& request,
                                           const services::ProductsResponse& response) override;
    void requestDidFailWithError(services::ProductsRequest& request, const std::string& error) override;
    void requestDidFinish(services::ProductsRequest& request) override;
    void paymentQueueUpdatedTransactions(services::PaymentQueue& queue,
                                         const std::vector<services::PaymentTransaction>& transactions) override;
    void completeTransaction(const services::PaymentTransaction& transaction);

private:
    ApplePay() = default;
    std::optional<std::string> productID_;
    DeliveryBlock delivery_;
};
