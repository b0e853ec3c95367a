// Addresses come from pages (links, script sources, location.href), answers
// (the advert's image address, update links) and other apps (return URLs):
// any text parses or not, resolves against a page's address or not, and a
// parsed address reads back as an address that parses to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/URL.h"
#include "platform/web/DomBindings.h"

namespace {

void checkStable(const net::URL& url) {
    const auto again = net::URL::parse(url.absoluteString());
    if (!again || again->absoluteString() != url.absoluteString()) __builtin_trap();
    (void)url.host();
    (void)url.path();
    (void)url.query();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = net::URL::parse(text)) checkStable(*url);
    static const auto base = net::URL::parse("http://qxsdk.localhost:8080/sdk/page.html?a=1#f");
    if (auto resolved = base->resolve(text)) checkStable(*resolved);
    if (auto link = web::DomBindings::resolveLink(base, std::string(text))) checkStable(*link);
    (void)web::DomBindings::resolveLink(std::nullopt, std::string(text));
    return 0;
}
