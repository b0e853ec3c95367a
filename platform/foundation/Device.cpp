/*
 * Holds the device profile for the process and makes the advertising identifier. The simple
 * getters go through profile(), which copies the whole profile under mutex_, so one copy is
 * consistent but two getter calls may straddle a change. The setters take the same mutex, which is
 * not recursive: code that holds it must not call a getter or setter of the same object.
 */
#include "platform/foundation/Device.h"

#include <openssl/rand.h>
#include <sys/utsname.h>

#include <cctype>
#include <map>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"

namespace foundation {
namespace {

// Accepts 32 hex digits in either case with dashes at 8, 13, 18 and 23; the version digit is not
// checked.
bool isUuidText(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// A random (version 4) UUID in upper-case text.
std::string makeUuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        for (auto& c : b) c = static_cast<unsigned char>(std::rand());
    }
    // The top four bits of byte 6 become the version, 4, and the top two of byte 8 the variant:
    // 0xAB becomes 0x4B, and 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give the 8-4-4-4-12 grouping that isUuidText() expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        Digest::appendHex(out, b[i], true);
    }
    return out;
}

}  // namespace

bool isPortrait(DeviceOrientation o) {
    return o == DeviceOrientation::Portrait || o == DeviceOrientation::PortraitUpsideDown;
}

bool isLandscape(DeviceOrientation o) {
    return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}

Device& Device::current() {
    static Device device;
    return device;
}

DeviceProfile Device::profile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_;
}

void Device::setProfile(DeviceProfile profile) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_ = std::move(profile);
}

// Takes no lock of its own, since setProfile() does; locking here as well would deadlock.
void Device::reset() { setProfile(DeviceProfile{}); }

std::string Device::systemName() const { return profile().systemName; }
std::string Device::systemVersion() const { return profile().systemVersion; }
std::string Device::model() const { return profile().model; }
std::string Device::name() const { return profile().name; }
double Device::screenWidth() const { return profile().screenWidth; }
double Device::screenHeight() const { return profile().screenHeight; }
double Device::screenScale() const { return profile().screenScale; }
DeviceOrientation Device::orientation() const { return profile().orientation; }

void Device::setOrientation(DeviceOrientation orientation) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.orientation = orientation;
}

void Device::setSystemVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.systemVersion = version;
}

void Device::setScreenSize(double width, double height, double scale) {
    // One lock for all three fields, so no copy of the profile mixes an old width with a new
    // scale.
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.screenWidth = width;
    profile_.screenHeight = height;
    profile_.screenScale = scale;
}

void Device::setMachine(std::optional<std::string> machine) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.machine = std::move(machine);
}

std::string Device::machine() const {
    // A machine set in the profile wins, even an empty one; uname() is asked only when none is
    // set.
    if (auto m = profile().machine) return *m;
    struct utsname u {};
    if (::uname(&u) != 0) return "";
    return u.machine;
}

std::string Device::advertisingIdentifier() const {
    // Held across the lookup, the file access and the update of `known`, so two threads calling on
    // this object cannot each make an identifier.
    std::lock_guard<std::mutex> lock(mutex_);
    // One identifier per home directory, remembered even when it could not be
    // stored, so that it stays the same for the whole run.
    static std::map<std::string, std::string> known;
    const std::string path = files::join(HomeDirectory::libraryPath(), "AdvertisingIdentifier");
    if (auto stored = files::readFile(path)) {
        std::string text = *stored;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (isUuidText(text)) {
            for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // A valid file wins over the remembered value and replaces it, in upper case whatever
            // the file's own case.
            return known[path] = text;
        }
    }
    // Missing or damaged: store the identifier of this run (a new one at first).
    auto it = known.find(path);
    // If the file is deleted during the run, the remembered identifier is written back and the
    // caller sees no change.
    std::string id = it != known.end() ? it->second : makeUuid();
    std::string error;
    // A failed write is only logged; the identifier is still remembered and returned.
    if (!files::writeFileAtomically(path, id + "\n", &error))
        systemLog("Advertising identifier could not be stored: " + error);
    return known[path] = id;
}

}  // namespace foundation
