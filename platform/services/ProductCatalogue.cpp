#include "platform/services/ProductCatalogue.h"

namespace services {

ProductCatalogue& ProductCatalogue::shared() {
    static ProductCatalogue* catalogue = new ProductCatalogue();  // lives until the process ends
    return *catalogue;
}

std::optional<Product> ProductCatalogue::product(const std::string& identifier) const {
    auto it = products_.find(identifier);
    if (it == products_.end()) return std::nullopt;
    return it->second;
}

void ProductCatalogue::clear() {
    paymentsAllowed_ = true;
    reachable_ = true;
    products_.clear();
}

}  // namespace services
