// The store's payment queue: payments added by the app become transactions
// that the store settles (purchasing, then purchased or failed), and every
// change is told to the queue's observers on a later turn of the main loop.
//
// A transaction stays in the queue until the app finishes it, across restarts
// of the process as in a real store: the queue keeps its unfinished
// transactions in "Library/StoreKit/transactions.json" under the app's home
// (written atomically at each change), and an observer added in a later
// process hears each of them again. A transaction that was still being
// purchased when the process ended is settled again when the queue is loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services/StoreTypes.h"

namespace services {

class PaymentQueue;

class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                                 const std::vector<PaymentTransaction>& transactions) = 0;
};

class PaymentQueue {
public:
    static PaymentQueue& defaultQueue();
    // Whether the phone's owner allows in-app payments.
    static bool canMakePayments();

    // Observers are held weakly. A new observer hears the queue's unfinished
    // transactions that are not being purchased any more.
    void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
    void removeTransactionObserver(const PaymentTransactionObserver* observer);

    void addPayment(const Payment& payment);
    // Remove a settled transaction from the queue for good. A transaction that
    // is still being purchased cannot be finished (false), nor an unknown one.
    bool finishTransaction(const PaymentTransaction& transaction);

    // The unfinished transactions, oldest first.
    std::vector<PaymentTransaction> transactions();

    // The file the queue keeps its transactions in.
    static std::string storePath();

    // Tests: forget everything held in memory, as a new process would; the
    // file stays, and the next use reads it again.
    void resetForTesting();

private:
    PaymentQueue() = default;
    void load();
    void save() const;
    void settleLater(const std::string& transactionIdentifier);
    void notify(const std::vector<PaymentTransaction>& transactions);

    bool loaded_ = false;
    unsigned long long counter_ = 0;
    std::vector<PaymentTransaction> transactions_;
    std::vector<std::weak_ptr<PaymentTransactionObserver>> observers_;
    unsigned long long generation_ = 0;  // bumped by resetForTesting: work of an earlier "process" is dropped
};

}  // namespace services
