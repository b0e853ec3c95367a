/*
 * Checks the simulated device: its default profile, the setters that override it, and the
 * advertising identifier stored in the home folder. Device::current() is shared by the tests, so
 * each one ends with a reset.
 */
#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "tests/foundation/FoundationFixture.h"

namespace foundation {
namespace {

class DeviceTest : public testing::FoundationFixture {
protected:
    // Without the reset, a profile or orientation set here would still be in force in the next
    // test.
    void TearDown() override {
        Device::current().reset();
        FoundationFixture::TearDown();
    }
};

TEST_F(DeviceTest, ProfileDefaultsAndSetters) {
    auto& device = Device::current();
    EXPECT_EQ(device.systemVersion(), "9.3");
    EXPECT_EQ(device.screenWidth(), 375);
    EXPECT_EQ(device.screenHeight(), 667);
    EXPECT_EQ(device.screenScale(), 2);
    EXPECT_EQ(device.orientation(), DeviceOrientation::Portrait);

    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    // Until setMachine is called, the model is the host's own machine name from uname.
    EXPECT_EQ(device.machine(), u.machine);
    device.setMachine("iPhone8,1");
    EXPECT_EQ(device.machine(), "iPhone8,1");

    device.setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(isLandscape(device.orientation()));
    EXPECT_FALSE(isPortrait(device.orientation()));
    EXPECT_FALSE(isLandscape(DeviceOrientation::FaceUp));
    EXPECT_FALSE(isPortrait(DeviceOrientation::Unknown));
    EXPECT_TRUE(isPortrait(DeviceOrientation::PortraitUpsideDown));

    DeviceProfile plus;
    plus.systemVersion = "8.4";
    plus.screenWidth = 414;
    plus.screenHeight = 736;
    plus.screenScale = 3;
    device.setProfile(plus);
    EXPECT_EQ(device.systemVersion(), "8.4");
    EXPECT_EQ(device.screenScale(), 3);
    device.reset();
    EXPECT_EQ(device.systemVersion(), "9.3");
}

TEST_F(DeviceTest, AdvertisingIdentifierIsKeptPerHome) {
    const std::string first = Device::current().advertisingIdentifier();
    ASSERT_EQ(first.size(), 36u);
    // Index 14 is the version digit: eight characters, a hyphen, four characters and a hyphen come
    // before it.
    EXPECT_EQ(first[14], '4');  // a random UUID
    EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);  // upper case
    EXPECT_EQ(Device::current().advertisingIdentifier(), first);
    auto stored = files::readFile(home / "home/Library/AdvertisingIdentifier");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, first + "\n");

    testing::TempDir other;
    // A new, empty home gets an identifier of its own.
    HomeDirectory::setPath(other.path());
    const std::string second = Device::current().advertisingIdentifier();
    EXPECT_NE(second, first);

    // A damaged identifier file is replaced by a new identifier.
    ASSERT_TRUE(files::writeFileAtomically(other / "Library/AdvertisingIdentifier", "not a uuid"));
    // The identifier already handed out for this home wins over the damaged file and is written
    // back to it.
    EXPECT_EQ(Device::current().advertisingIdentifier(), second);  // the one of this run
    EXPECT_EQ(files::readFile(other / "Library/AdvertisingIdentifier"), second + "\n");
    // Returning to the first home brings back its identifier, so switching homes loses nothing.
    HomeDirectory::setPath(home / "home");
    EXPECT_EQ(Device::current().advertisingIdentifier(), first);
}

}  // namespace
}  // namespace foundation
