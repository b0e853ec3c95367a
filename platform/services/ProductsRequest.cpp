#include "platform/services/ProductsRequest.h"

#include "platform/foundation/RunLoop.h"
#include "platform/services/ProductCatalogue.h"

namespace services {

std::shared_ptr<ProductsRequest> ProductsRequest::create(std::set<std::string> productIdentifiers) {
    return std::make_shared<ProductsRequest>(std::move(productIdentifiers));
}

void ProductsRequest::start() {
    if (started_) return;
    started_ = true;
    foundation::RunLoop::main().post([self = shared_from_this()] { self->answer(); });
}

void ProductsRequest::answer() {
    auto delegate = delegate_.lock();
    if (cancelled_ || !delegate) return;
    const auto& catalogue = ProductCatalogue::shared();
    if (!catalogue.reachable()) {
        delegate->requestDidFailWithError(*this, "无法连接到 App Store");
        return;
    }
    ProductsResponse response;
    for (const auto& id : identifiers_) {
        if (auto product = catalogue.product(id)) response.products.push_back(*product);
        else response.invalidProductIdentifiers.push_back(id);
    }
    delegate->productsRequestDidReceiveResponse(*this, response);
    if (!cancelled_) delegate->requestDidFinish(*this);
}

}  // namespace services
