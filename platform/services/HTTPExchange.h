// One asynchronous HTTP exchange of a payment app with its provider's or the
// merchant's server, reported once on the main run loop: the status and body
// of the answer, or nothing when no answer came (the error's description is
// given then).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace services {

struct HTTPAnswer {
    std::optional<int> status;  // absent: no answer
    std::string body;
    std::string error;  // why there was no answer
};

// POST `body` with the header "Content-Type: contentType" to `url`; a URL that
// does not parse fails at once (on the next turn of the loop). 30-second
// time-out on the run loop's clock.
void postExchange(const std::string& url, const std::string& contentType, const std::string& body,
                  std::function<void(const HTTPAnswer& answer)> completion);

}  // namespace services
