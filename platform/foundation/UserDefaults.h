// The application's user defaults: a dictionary of property-list values stored
// as a property-list file, Library/Preferences/<bundle identifier>.plist under
// the home directory, with a registration domain consulted after the stored
// values and never written.
//
// Every setter and remove writes the file before it returns (atomically, see
// files::writeFileAtomically), so nothing set is lost by a crash and the value
// is on disk when the call returns; synchronize() writes again on demand. A
// damaged file found when loading is reported once in the system log and read
// as empty. All operations are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace foundation {

class UserDefaults {
public:
    // The standard defaults: the file named by the main bundle's identifier in
    // the current home directory, loaded on first use.
    static UserDefaults& standard();
    // Tests: drop the standard instance, so that the next standard() loads the
    // file anew (as a new process would).
    static void resetStandard();

    // Defaults kept in the file at `filePath` (loaded now).
    explicit UserDefaults(std::string filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& filePath() const { return filePath_; }

    // ---- reading (stored value, else the registration domain) ---------------
    std::optional<PlistValue> object(const std::string& key) const;
    // A string, or a number written as decimal text; else nothing.
    std::optional<std::string> string(const std::string& key) const;
    // A number (a real truncated), a boolean (0/1), or the leading decimal
    // integer of a string; else 0.
    std::int64_t integer(const std::string& key) const;
    // A number (non-zero), a boolean, or a string starting with Y, y, T, t or a
    // non-zero digit (after blanks, a sign and zeros); else false.
    bool boolean(const std::string& key) const;
    // A number, a boolean (0/1), or the leading decimal number of a string;
    // else 0.
    double real(const std::string& key) const;
    // Seconds since 1970 of a date; else nothing.
    std::optional<double> date(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;
    std::optional<PlistValue::Array> array(const std::string& key) const;
    std::optional<PlistValue::Dictionary> dictionary(const std::string& key) const;

    // The stored values merged over the registration domain.
    PlistValue::Dictionary dictionaryRepresentation() const;

    // ---- writing (each writes the file before returning) ---------------------
    void setObject(const std::string& key, PlistValue value);
    // An absent text removes the key.
    void setString(const std::string& key, std::optional<std::string> value);
    void setInteger(const std::string& key, std::int64_t value);
    void setBool(const std::string& key, bool value);
    void setReal(const std::string& key, double value);
    void setDate(const std::string& key, double secondsSince1970);
    void setData(const std::string& key, Bytes value);
    void setArray(const std::string& key, PlistValue::Array value);
    void setDictionary(const std::string& key, PlistValue::Dictionary value);
    void remove(const std::string& key);

    // Values consulted when a key has no stored value; kept in memory only.
    // Later registrations replace earlier ones key by key.
    void registerDefaults(const PlistValue::Dictionary& defaults);

    // Write the stored values to the file now. False (and one system-log line)
    // when the file could not be written; the old file is then untouched.
    bool synchronize();

private:
    std::string filePath_;
    mutable std::mutex mutex_;
    PlistValue::Dictionary stored_;
    PlistValue::Dictionary registered_;

    void load();
    bool writeLocked();
    std::optional<PlistValue> lookupLocked(const std::string& key) const;
};

}  // namespace foundation
