#include "platform/ui/Observable.h"

#include <algorithm>

namespace ui {

Observable::~Observable() {
    *alive_ = false;
}

void Observable::addObserver(const void* observer, const std::string& key, Callback callback) {
    registrations_.push_back(std::make_shared<Registration>(Registration{observer, key, std::move(callback)}));
}

void Observable::removeObserver(const void* observer, const std::string& key) {
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        if ((*it)->observer != observer || !(key.empty() || (*it)->key == key)) continue;
        (*it)->removed = true;
        registrations_.erase(it);
        if (!key.empty()) return;  // one registration for a named key
        return removeObserver(observer, key);
    }
}

std::size_t Observable::observerCount(const std::string& key) const {
    return static_cast<std::size_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                                  [&](const auto& r) { return r->key == key; }));
}

void Observable::didChangeValue(const std::string& key) {
    // A copy: an observer may register or remove observers while it is told,
    // or even let go of this object, which ends the round.
    auto snapshot = registrations_;
    const auto alive = alive_;
    for (const auto& r : snapshot) {
        if (!*alive) return;
        if (!r->removed && r->key == key && r->callback) r->callback(key, *this);
    }
}

}  // namespace ui
