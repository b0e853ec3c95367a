/*
 * Keeps settings in memory as property-list values and mirrors them to one file. Reads look in
 * stored_ first and then in registered_, which holds fallback values that are never written out.
 * The typed getters take a copy through object() and convert it after the lock is released; the
 * typed setters end in setObject or remove, which change stored_ and write the whole file under
 * the same lock. Functions named Locked expect the caller to hold mutex_ already, and standard()
 * hands out the shared instance under a mutex of its own.
 */
#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {
namespace {

// A static inside a function is made on first use, so this works even when called while other
// globals are still being set up.
std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

// Instances dropped by resetStandard stay alive, so a reference someone still
// holds never dangles.
std::vector<std::unique_ptr<UserDefaults>>& retired() {
    static std::vector<std::unique_ptr<UserDefaults>> r;
    return r;
}

std::string standardFilePath() {
    std::string id = Bundle::main()->bundleIdentifier().value_or("");
    // The identifier becomes a file name, so a slash would point into another directory and an
    // empty one would give just ".plist". Such values use the fixed name instead.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") id = "qxportal";
    return files::join(HomeDirectory::preferencesPath(), id + ".plist");
}

std::string numberText(const PlistValue& v) {
    // The caller must have checked that `v` is a number, since asReal() is dereferenced unchecked
    // when there is no integer form. to_chars writes the shortest text that reads back as the same
    // double, whatever the locale, and no terminating zero, hence the explicit end.
    if (auto i = v.asInteger()) return std::to_string(*i);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, *v.asReal());
    return std::string(buf, r.ptr);
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // The lock is held while the file is loaded, so two threads cannot each make an instance.
    std::lock_guard<std::mutex> lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) instance = std::make_unique<UserDefaults>(standardFilePath());
    return *instance;
}

void UserDefaults::resetStandard() {
    std::lock_guard<std::mutex> lock(standardMutex());
    // The move leaves the pointer null, so the next standard() call builds a new instance and
    // reads the file again.
    if (standardInstance()) retired().push_back(std::move(standardInstance()));
}

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) { load(); }

// Takes no lock, since the constructor calls it before the object can be shared. A missing file is
// a normal empty start and is not logged; an unreadable one is logged, and the next write replaces
// it.
void UserDefaults::load() {
    files::removeStaleTemporaries(filePath_);
    if (!files::exists(filePath_)) return;
    auto result = PropertyList::readFile(filePath_);
    if (result && result.value->isDictionary()) {
        stored_ = std::move(*result.value->asDictionary());
        return;
    }
    std::string why = result ? "its top level is not a dictionary" : result.error;
    systemLog("User defaults file " + filePath_ + " is damaged and was read as empty: " + why);
}

// A stored value hides the registered one even when its type does not suit the getter, which then
// reports no value rather than trying the fallback.
std::optional<PlistValue> UserDefaults::lookupLocked(const std::string& key) const {
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookupLocked(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto* s = v->asString()) return *s;
    if (v->isNumber()) return numberText(*v);
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto i = v->asInteger()) return *i;
    if (auto b = v->asBoolean()) return *b ? 1 : 0;
    if (auto d = v->asReal()) {
        if (!std::isfinite(*d)) return 0;
        // Casting a double outside the int64 range is undefined, so such values are clamped first.
        // The limit is 2^63, one more than the largest int64, hence >= here. Values in range lose
        // their fraction: 2.9 gives 2.
        if (*d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*d);
    }
    // Leading digits count and the rest is ignored: "42abc" gives 42 and "abc" gives 0.
    if (auto* s = v->asString()) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

bool UserDefaults::boolean(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto b = v->asBoolean()) return *b;
    if (auto d = v->asReal()) return *d != 0;
    if (auto* s = v->asString()) {
        // Blanks, one sign and leading zeros are dropped, and the next character decides. " +007"
        // comes down to "7" and is true, "00" to nothing and is false; "yes" is true and "no"
        // false.
        std::string_view t = skipBlanks(*s);
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
        while (!t.empty() && t.front() == '0') t.remove_prefix(1);
        if (t.empty()) return false;
        char c = t.front();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

double UserDefaults::real(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto d = v->asReal()) return *d;
    if (auto b = v->asBoolean()) return *b ? 1 : 0;
    if (auto* s = v->asString()) {
        std::string_view t = skipBlanks(*s);
        double d = 0;
        // from_chars accepts a minus but not a plus, so the plus is removed first. When no number
        // can be read `d` keeps its 0.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        std::from_chars(t.data(), t.data() + t.size(), d);
        return d;
    }
    return 0;
}

std::optional<double> UserDefaults::date(const std::string& key) const {
    auto v = object(key);
    return v ? v->asDate() : std::nullopt;
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->asData()) return std::nullopt;
    // `v` is a local copy, so the bytes are copied out before it goes away.
    return *v->asData();
}

std::optional<PlistValue::Array> UserDefaults::array(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->asArray()) return std::nullopt;
    return *v->asArray();
}

std::optional<PlistValue::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->asDictionary()) return std::nullopt;
    return *v->asDictionary();
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting from the defaults and writing stored values over them gives the same precedence as
    // lookupLocked.
    PlistValue::Dictionary out = registered_;
    for (const auto& [k, v] : stored_) out.insert_or_assign(k, v);
    return out;
}

void UserDefaults::setObject(const std::string& key, PlistValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The new value stays in memory even if the write fails; the failure is only logged, and
    // synchronize() can try again.
    stored_.insert_or_assign(key, std::move(value));
    writeLocked();
}

void UserDefaults::setString(const std::string& key, std::optional<std::string> value) {
    if (value)
        setObject(key, std::move(*value));
    else
        remove(key);
}

void UserDefaults::setInteger(const std::string& key, std::int64_t value) { setObject(key, value); }
void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, value); }
void UserDefaults::setReal(const std::string& key, double value) { setObject(key, value); }
void UserDefaults::setDate(const std::string& key, double secondsSince1970) {
    // A bare double would be stored as a number, which setReal does, so a date needs its own
    // constructor call.
    setObject(key, PlistValue::date(secondsSince1970));
}
void UserDefaults::setData(const std::string& key, Bytes value) { setObject(key, std::move(value)); }
void UserDefaults::setArray(const std::string& key, PlistValue::Array value) { setObject(key, std::move(value)); }
void UserDefaults::setDictionary(const std::string& key, PlistValue::Dictionary value) {
    setObject(key, std::move(value));
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is written when the key was not stored. A registered default for the key remains and
    // shows through again.
    if (stored_.erase(key)) writeLocked();
}

void UserDefaults::registerDefaults(const PlistValue::Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, v] : defaults) registered_.insert_or_assign(k, v);
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Writes even when nothing has changed, and is the one call that reports whether the save
    // worked.
    return writeLocked();
}

// Holding mutex_ throughout keeps stored_ still while it is copied and makes files land in the
// order of the changes.
bool UserDefaults::writeLocked() {
    files::createParentDirectories(filePath_);
    std::string error;
    // The platform keeps its preferences as binary property lists.
    if (PropertyList::writeFile(filePath_, PlistValue(stored_), PlistFormat::Binary, &error)) return true;
    systemLog("User defaults could not be saved: " + error);
    return false;
}

}  // namespace foundation
