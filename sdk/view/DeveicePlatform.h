// The marketing name of the device, from its machine identifier.
#pragma once

#include <string>

class DeveicePlatform {
public:
    // The name for the current device's machine identifier (see nameFor).
    static std::string platform();
    // "iPhone3…" → "iPhone 4", "iPhone4,1" → "iPhone 4S", "iPhone5,1"/"5,2" →
    // "iPhone 5", "iPhone5,3"/"5,4" → "iPhone 5C", "iPhone6…" → "iPhone 5S",
    // "iPhone7,1" → "iPhone 6 Plus", "iPhone7,2" → "iPhone 6", "i386"/"x86_64"
    // → "Simulator"; any other identifier is returned unchanged.
    static std::string nameFor(const std::string& machine);
};
