// A request for the store's products of some identifiers. start() asks the
// store; the answer comes to the delegate on a later turn of the main loop:
// productsRequestDidReceiveResponse then requestDidFinish, or
// requestDidFailWithError when the store cannot be reached. A started request
// keeps itself alive until it has answered; the delegate is held weakly.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/services/StoreTypes.h"

namespace services {

class ProductsRequest;

struct ProductsResponse {
    std::vector<Product> products;
    std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
    virtual void requestDidFailWithError(ProductsRequest& request, const std::string& error) {}
    virtual void requestDidFinish(ProductsRequest& request) {}
};

class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    static std::shared_ptr<ProductsRequest> create(std::set<std::string> productIdentifiers);
    explicit ProductsRequest(std::set<std::string> productIdentifiers) : identifiers_(std::move(productIdentifiers)) {}

    void setDelegate(const std::shared_ptr<ProductsRequestDelegate>& delegate) { delegate_ = delegate; }
    const std::set<std::string>& productIdentifiers() const { return identifiers_; }

    void start();
    // No answer reaches the delegate after this.
    void cancel() { cancelled_ = true; }

private:
    void answer();
    std::set<std::string> identifiers_;
    std::weak_ptr<ProductsRequestDelegate> delegate_;
    bool started_ = false;
    bool cancelled_ = false;
};

}  // namespace services
