// The values of the store interface: products of the store's catalogue,
// payments and the transactions of the payment queue.
#pragma once

#include <optional>
#include <string>

namespace services {

struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    // The price as decimal text in the store's currency ("6.00").
    std::string price;
    // The printed form of the product: its identifier, title and price.
    std::string description() const;
};

struct Payment {
    std::string productIdentifier;
    int quantity = 1;
    static Payment paymentWithProduct(const Product& product) { return {product.productIdentifier, 1}; }
};

enum TransactionState : int {
    TransactionStatePurchasing = 0,
    TransactionStatePurchased = 1,
    TransactionStateFailed = 2,
    TransactionStateRestored = 3,
    TransactionStateDeferred = 4,
};

struct PaymentTransaction {
    std::string transactionIdentifier;
    Payment payment;
    TransactionState transactionState = TransactionStatePurchasing;
    // Failed transactions: why.
    std::optional<std::string> error;
};

}  // namespace services
