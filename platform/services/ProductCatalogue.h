// What the store offers on this phone: whether the owner allows in-app
// payments, whether the store can be reached, and the products it sells.
// Process-wide; filled at start from the payment apps' settings (tests set it
// directly).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/services/StoreTypes.h"

namespace services {

class ProductCatalogue {
public:
    static ProductCatalogue& shared();

    bool paymentsAllowed() const { return paymentsAllowed_; }
    void setPaymentsAllowed(bool allowed) { paymentsAllowed_ = allowed; }
    // False: products requests fail as with no connection to the store.
    bool reachable() const { return reachable_; }
    void setReachable(bool reachable) { reachable_ = reachable; }

    void addProduct(const Product& product) { products_[product.productIdentifier] = product; }
    std::optional<Product> product(const std::string& identifier) const;
    void clear();

private:
    ProductCatalogue() = default;
    bool paymentsAllowed_ = true;
    bool reachable_ = true;
    std::map<std::string, Product> products_;
};

}  // namespace services
