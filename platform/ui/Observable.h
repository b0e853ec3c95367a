// Observation of properties: an object announces that a property was assigned,
// and every observer registered for that key is told after the assignment, in
// the order they registered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Observable {
public:
    // Told with the key and the object whose property was assigned.
    using Callback = std::function<void(const std::string& key, Observable& object)>;

    Observable() = default;
    // A copy takes the registrations but keeps a life of its own.
    Observable(const Observable& other) : registrations_(other.registrations_) {}
    Observable& operator=(const Observable& other) {
        registrations_ = other.registrations_;
        return *this;
    }
    virtual ~Observable();

    // Register `observer` (an identity, not owned) for `key`. Registering the
    // same observer for the same key twice gives two notifications per change.
    void addObserver(const void* observer, const std::string& key, Callback callback);
    // Remove one registration of `observer` for `key` (every key when empty).
    void removeObserver(const void* observer, const std::string& key = {});
    std::size_t observerCount(const std::string& key) const;

protected:
    // Tell the observers of `key`. Call after the property holds its new value.
    void didChangeValue(const std::string& key);

private:
    struct Registration {
        const void* observer;
        std::string key;
        Callback callback;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Registration>> registrations_;
    // Cleared when the object goes, so that a notification in progress stops
    // when one of its observers lets go of the object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
