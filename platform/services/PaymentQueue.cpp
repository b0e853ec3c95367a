/*
 * Keeps store transactions in memory and in a JSON file, and tells observers when they change.
 * addPayment records a purchasing transaction and posts its settlement, which turns it into
 * purchased or failed; it then stays until finishTransaction removes it. Each of these steps saves
 * the file. Observers are called from the main run loop, and each posted block carries the
 * generation number of its posting, so that resetForTesting makes earlier blocks do nothing.
 */
#include "platform/services/PaymentQueue.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/ProductCatalogue.h"
#include "platform/foundation/BoundedJSON.h"

namespace services {

namespace {

// The state is written as its number, so changing the enumerators' values would change the meaning
// of files already saved.
nlohmann::json toJson(const PaymentTransaction& t) {
    nlohmann::json j = {{"id", t.transactionIdentifier},
                        {"product", t.payment.productIdentifier},
                        {"quantity", t.payment.quantity},
                        {"state", static_cast<int>(t.transactionState)}};
    if (t.error) j["error"] = *t.error;
    return j;
}

// An entry without a text id, a text product and an integer state is refused. Quantity and error
// may be absent; the fields then keep their defaults.
std::optional<PaymentTransaction> fromJson(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("product") ||
        !j["product"].is_string() || !j.contains("state") || !j["state"].is_number_integer())
        return std::nullopt;
    PaymentTransaction t;
    t.transactionIdentifier = j["id"].get<std::string>();
    t.payment.productIdentifier = j["product"].get<std::string>();
    if (j.contains("quantity") && j["quantity"].is_number_integer()) t.payment.quantity = j["quantity"].get<int>();
    int state = j["state"].get<int>();
    // Tested before the cast, so that a number outside the range never becomes a state. A new
    // state added beyond these two ends would be dropped on loading.
    if (state < TransactionStatePurchasing || state > TransactionStateDeferred) return std::nullopt;
    t.transactionState = static_cast<TransactionState>(state);
    if (j.contains("error") && j["error"].is_string()) t.error = j["error"].get<std::string>();
    return t;
}

}  // namespace

PaymentQueue& PaymentQueue::defaultQueue() {
    static PaymentQueue* queue = new PaymentQueue();  // lives until the process ends
    queue->load();
    return *queue;
}

bool PaymentQueue::canMakePayments() { return ProductCatalogue::shared().paymentsAllowed(); }

std::string PaymentQueue::storePath() {
    return foundation::HomeDirectory::pathFor("Library/StoreKit/transactions.json");
}

void PaymentQueue::load() {
    if (loaded_) return;
    // Set before the file is read, so that a missing or unreadable file is not tried again on
    // every defaultQueue call.
    loaded_ = true;
    auto text = foundation::files::readFile(storePath());
    if (!text) return;
    auto doc = foundation::parseBoundedJSON(*text);
    if (!doc.is_object() || !doc.contains("transactions") || !doc["transactions"].is_array()) {
        foundation::systemLog("payment queue: unreadable transaction file, kept as it is");
        return;
    }
    // Going on from the saved count keeps new identifiers from repeating those of earlier runs.
    if (doc.contains("counter") && doc["counter"].is_number_unsigned()) counter_ = doc["counter"].get<unsigned long long>();
    for (const auto& j : doc["transactions"])
        if (auto t = fromJson(j)) transactions_.push_back(*t);
    // A settlement posted in an earlier run was lost when that process ended, so purchases still
    // open are posted again.
    for (const auto& t : transactions_)
        if (t.transactionState == TransactionStatePurchasing) settleLater(t.transactionIdentifier);
}

void PaymentQueue::save() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : transactions_) list.push_back(toJson(t));
    // The counter is saved beside the list because finished transactions leave the list, and their
    // numbers must not be used again.
    nlohmann::json doc = {{"counter", counter_}, {"transactions", list}};
    std::string error;
    if (!foundation::files::writeFileAtomically(storePath(), doc.dump(1), &error))
        foundation::systemLog("payment queue: could not keep the transactions: " + error);
}

void PaymentQueue::addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer) {
    if (!observer) return;
    for (const auto& o : observers_)
        if (o.lock() == observer) return;
    observers_.push_back(observer);
    // A new observer is told of the settled transactions not yet finished, such as those read from
    // the file. Purchasing ones are left out, as their settlement brings a notice of its own.
    std::vector<PaymentTransaction> waiting;
    for (const auto& t : transactions_)
        if (t.transactionState != TransactionStatePurchasing) waiting.push_back(t);
    if (waiting.empty()) return;
    std::weak_ptr<PaymentTransactionObserver> weak = observer;
    auto generation = generation_;
    // Posted so that the observer is not called from inside its own registration; the weak pointer
    // lets it go away before then.
    foundation::RunLoop::main().post([this, weak, waiting, generation] {
        if (generation != generation_) return;
        if (auto o = weak.lock()) o->paymentQueueUpdatedTransactions(*this, waiting);
    });
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer) {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const auto& o) {
                                        // Expired entries are cleared too. This also covers a call
                                        // from an observer's destructor, where lock already fails.
                                        auto s = o.lock();
                                        return !s || s.get() == observer;
                                    }),
                     observers_.end());
}

void PaymentQueue::addPayment(const Payment& payment) {
    PaymentTransaction t;
    // The number is appended as text, not added: the third payment gets "10000003".
    t.transactionIdentifier = "1000000" + std::to_string(++counter_);
    t.payment = payment;
    t.transactionState = TransactionStatePurchasing;
    transactions_.push_back(t);
    // Saved before anything is posted, so that if the process ends now, load finds the payment and
    // settles it.
    save();
    // The purchasing notice is posted ahead of the settlement, whose own notice is posted only
    // when it runs, so observers hear of the two states in order.
    notify({t});
    settleLater(t.transactionIdentifier);
}

void PaymentQueue::settleLater(const std::string& id) {
    auto generation = generation_;
    foundation::RunLoop::main().post([this, id, generation] {
        if (generation != generation_) return;
        auto it = std::find_if(transactions_.begin(), transactions_.end(),
                               [&](const auto& t) { return t.transactionIdentifier == id; });
        // The transaction is looked up by id because the vector may have changed since posting.
        // The state test lets it settle only once.
        if (it == transactions_.end() || it->transactionState != TransactionStatePurchasing) return;
        // A quantity of 0 or a product missing from the catalogue makes the payment fail.
        if (it->payment.quantity >= 1 && ProductCatalogue::shared().product(it->payment.productIdentifier)) {
            it->transactionState = TransactionStatePurchased;
            it->error.reset();
        } else {
            it->transactionState = TransactionStateFailed;
            it->error = "无法购买该项目";
        }
        PaymentTransaction settled = *it;
        save();
        notify({settled});
    });
}

void PaymentQueue::notify(const std::vector<PaymentTransaction>& list) {
    auto generation = generation_;
    // The block walks a copy, so observers may add or remove observers from within the callback
    // without upsetting the loop.
    auto observers = observers_;
    foundation::RunLoop::main().post([this, observers, list, generation] {
        if (generation != generation_) return;
        for (const auto& weak : observers)
            if (auto o = weak.lock()) o->paymentQueueUpdatedTransactions(*this, list);
    });
}

bool PaymentQueue::finishTransaction(const PaymentTransaction& transaction) {
    auto it = std::find_if(transactions_.begin(), transactions_.end(), [&](const auto& t) {
        return t.transactionIdentifier == transaction.transactionIdentifier;
    });
    // A purchasing transaction cannot be finished, since its settlement is still to come. An
    // unknown one, or one finished before, also gives false.
    if (it == transactions_.end() || it->transactionState == TransactionStatePurchasing) return false;
    transactions_.erase(it);
    save();
    return true;
}

std::vector<PaymentTransaction> PaymentQueue::transactions() { return transactions_; }

void PaymentQueue::resetForTesting() {
    ++generation_;
    // The file is left in place, so the next defaultQueue call reads it again, as a restarted
    // process would.
    loaded_ = false;
    counter_ = 0;
    transactions_.clear();
    observers_.clear();
}

}  // namespace services
