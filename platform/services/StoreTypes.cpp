#include "platform/services/StoreTypes.h"

namespace services {

std::string Product::description() const {
    return "<Product " + productIdentifier + " \"" + localizedTitle + "\" " + price + ">";
}

}  // namespace services
