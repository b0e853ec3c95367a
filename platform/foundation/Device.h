// Facts about the device the application runs on, from a device profile with
// defaults of a 4.7-inch phone; tests change them with setProfile or the
// setters. The machine identifier defaults to uname's machine field; the
// advertising identifier is a UUID made once per home directory and kept in
// Library/ under it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace foundation {

enum class DeviceOrientation {
    Unknown,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    FaceUp,
    FaceDown,
};

bool isPortrait(DeviceOrientation o);   // Portrait or PortraitUpsideDown
bool isLandscape(DeviceOrientation o);  // LandscapeLeft or LandscapeRight

struct DeviceProfile {
    std::string systemName = "iOS";
    std::string systemVersion = "9.3";
    std::string model = "iPhone";
    std::string name = "iPhone";
    // Screen in points (portrait) and its scale.
    double screenWidth = 375;
    double screenHeight = 667;
    double screenScale = 2;
    DeviceOrientation orientation = DeviceOrientation::Portrait;
    // The machine identifier ("iPhone8,1"); absent: uname's machine field.
    std::optional<std::string> machine;
};

class Device {
public:
    static Device& current();

    DeviceProfile profile() const;
    void setProfile(DeviceProfile profile);
    // Back to the default profile.
    void reset();

    std::string systemName() const;
    std::string systemVersion() const;
    std::string model() const;
    std::string name() const;
    double screenWidth() const;
    double screenHeight() const;
    double screenScale() const;
    DeviceOrientation orientation() const;
    void setOrientation(DeviceOrientation orientation);
    void setSystemVersion(const std::string& version);
    void setScreenSize(double width, double height, double scale);
    void setMachine(std::optional<std::string> machine);

    std::string machine() const;
    // Upper-case UUID text, stored in Library/AdvertisingIdentifier under the
    // current home directory; made on first request there (or when the stored
    // one is unreadable).
    std::string advertisingIdentifier() const;

private:
    mutable std::mutex mutex_;
    DeviceProfile profile_;
};

}  // namespace foundation
