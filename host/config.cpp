/*
 * Reads and writes one persisted boolean through the standard user defaults, holding no copy in
 * memory.
 */
#include "host/config.h"

#include "platform/foundation/UserDefaults.h"

namespace {
const char* const kFirstInstallKey = "firstInstall";
}

std::shared_ptr<config> config::shareInstance() {
    static const std::shared_ptr<config> instance = std::make_shared<config>();
    return instance;
}

bool config::isFirstINstall() const { return !foundation::UserDefaults::standard().boolean(kFirstInstallKey); }

// The getter negates what is stored here, so after setFirstINstall(true) isFirstINstall() returns
// false.
void config::setFirstINstall(bool value) {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setBool(kFirstInstallKey, value);
    defaults.synchronize();
}
