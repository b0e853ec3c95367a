// Device names from machine identifiers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/Device.h"
#include "sdk/view/DeveicePlatform.h"

namespace {

struct NameCase {
    const char* machine;
    const char* name;
};

TEST(DeveicePlatform, NamesOfTheCurrentDevice) {
    // Identifiers without a known name come back unchanged, as iPhone4,2, iPad4,1 and the empty
    // string do.
    const std::vector<NameCase> cases = {
        {"iPhone3,1", "iPhone 4"},     {"iPhone3,3", "iPhone 4"},      {"iPhone4,1", "iPhone 4S"},
        {"iPhone4,2", "iPhone4,2"},    {"iPhone5,1", "iPhone 5"},      {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5C"},    {"iPhone5,4", "iPhone 5C"},     {"iPhone5,5", "iPhone5,5"},
        {"iPhone6,1", "iPhone 5S"},    {"iPhone6,9", "iPhone 5S"},     {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},     {"i386", "Simulator"},          {"x86_64", "Simulator"},
        {"iPad4,1", "iPad4,1"},        {"iPhone8,1", "iPhone8,1"},     {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // platform() takes no argument and reads the current device, so the machine has to be set
        // before the call.
        foundation::Device::current().setMachine(std::string(c.machine));
        EXPECT_EQ(DeveicePlatform::platform(), c.name);
    }
    // The device is shared, so without the reset the last row's empty machine would stay set after
    // this test.
    foundation::Device::current().reset();
}

}  // namespace
