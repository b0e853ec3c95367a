/*
 * Turns a machine identifier into a display name by testing it against a fixed list of prefixes
 * and exact texts.
 */
#include "sdk/view/DeveicePlatform.h"

#include "platform/foundation/Device.h"

std::string DeveicePlatform::platform() { return nameFor(foundation::Device::current().machine()); }

std::string DeveicePlatform::nameFor(const std::string& machine) {
    // Tested in this order; the first match gives the name.
    if (machine.starts_with("iPhone3")) return "iPhone 4";
    // An exact match, unlike the prefix tests: "iPhone4,2" would fail this and each later test and
    // come back unchanged.
    if (machine == "iPhone4,1") return "iPhone 4S";
    if (machine == "iPhone5,1" || machine == "iPhone5,2") return "iPhone 5";
    if (machine == "iPhone5,3" || machine == "iPhone5,4") return "iPhone 5C";
    if (machine.starts_with("iPhone6")) return "iPhone 5S";
    if (machine == "iPhone7,1") return "iPhone 6 Plus";
    if (machine == "iPhone7,2") return "iPhone 6";
    if (machine == "i386" || machine == "x86_64") return "Simulator";
    return machine;
}
