/*
 * Checks bundle lookups against a small application folder that SetUp writes to disk for each
 * test: an information list, loose resources, a folder resource, two unreadable files and a nested
 * bundle. The tests then read it through Bundle::main() or Bundle::withPath() and compare
 * identifiers, paths and texts. Names, contents and expected values are tied together, so a change
 * to a file in SetUp usually needs one in a test.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include "tests/foundation/FoundationFixture.h"

namespace foundation {
namespace {

class BundleTest : public testing::FoundationFixture {
protected:
    // The base fixture must run first: it makes App.app and writes a minimal Info.plist, which the
    // fuller list below then replaces.
    void SetUp() override {
        FoundationFixture::SetUp();
        PlistValue info = PlistValue::dictionary();
        info["CFBundleIdentifier"] = "org.qxportal.app";
        PlistValue wechat = PlistValue::dictionary();
        wechat["CFBundleURLSchemes"] = PlistValue::Array{"wx0123456789abcdef"};
        PlistValue alipay = PlistValue::dictionary();
        alipay["CFBundleURLSchemes"] = PlistValue::Array{"QXAliPayScheme41", "second"};
        info["CFBundleURLTypes"] = PlistValue::Array{wechat, alipay};
        PlistValue launch = PlistValue::dictionary();
        launch["UILaunchImageName"] = "LaunchImage-800-667h";
        launch["UILaunchImageSize"] = "{375, 667}";
        launch["UILaunchImageOrientation"] = "Portrait";
        info["UILaunchImages"] = PlistValue::Array{launch};
        write("Info.plist", PropertyList::serialize(info, PlistFormat::Binary));
        write("KAVChannel", "1024\n");
        write("logo_adver.png", "png");
        // Writing a file below it makes Main.storyboard a folder, so the lookup of "Main" with
        // type "storyboard" has to find a folder and not a file.
        write("Main.storyboard/Info.plist", "folder resource");
        PlistValue qx = PlistValue::dictionary();
        qx["QX_GAMEID"] = "41";
        write("QX.plist", PropertyList::serialize(qx));
        write("broken.plist", "<plist><dict>");
        // A lone 0xe9 byte is an accented letter in Latin-1 but an incomplete sequence in UTF-8,
        // so reading this file as text must fail.
        write("latin1.txt", "caf\xe9");
        PlistValue sdkInfo = PlistValue::dictionary();
        sdkInfo["CFBundleIdentifier"] = "org.qxportal.sdk";
        write("QXSDK.bundle/Info.plist", PropertyList::serialize(sdkInfo));
        write("QXSDK.bundle/KVBSNAV_backArrow@2x.png", "png");
        write("QXSDK.bundle/nibs/DefaultView.nib", "nib");
        Bundle::setMainBundlePath(bundlePath());
    }

    // Makes the parent folders first, so "QXSDK.bundle/nibs/DefaultView.nib" needs no set-up of
    // its own. The path has at least the slash added here, so find_last_of always finds one. A
    // failed assertion leaves only this helper; SetUp carries on.
    void write(const std::string& relative, const std::string& bytes) {
        std::string path = bundlePath() + "/" + relative;
        files::createDirectories(path.substr(0, path.find_last_of('/')));
        ASSERT_TRUE(files::writeFileAtomically(path, bytes));
    }
};

TEST_F(BundleTest, InfoDictionary) {
    auto main = Bundle::main();
    EXPECT_EQ(main->bundlePath(), bundlePath());
    EXPECT_EQ(main->resourcePath(), bundlePath());
    EXPECT_EQ(main->bundleIdentifier(), "org.qxportal.app");
    // The schemes of all URL types come as one flat list, in the order of the types and, within a
    // type, of its array.
    EXPECT_EQ(main->urlSchemes(), (std::vector<std::string>{"wx0123456789abcdef", "QXAliPayScheme41", "second"}));
    auto images = main->launchImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "LaunchImage-800-667h");
    EXPECT_EQ(images[0].orientation, "Portrait");
    // Width and height are numbers read out of the text "{375, 667}".
    EXPECT_EQ(images[0].width, 375);
    EXPECT_EQ(images[0].height, 667);
    // The three keys set in SetUp: identifier, URL types and launch images.
    EXPECT_EQ(main->infoDictionary().size(), 3u);
}

TEST_F(BundleTest, ResourceLookups) {
    auto main = Bundle::main();
    struct Row {
        const char* name;
        const char* type;
        const char* subdirectory;
        std::optional<std::string> relative;  // expected path below the bundle
    };
    // The type may be empty, may carry its own dot, and the name may include a folder. DefaultView
    // without its subdirectory is not found, so nested folders are not searched.
    // "../App.app/KAVChannel" would lead back to an existing file and is still refused, as are a
    // ".." subdirectory and an absolute name.
    const Row rows[] = {
        {"KAVChannel", "", "", "KAVChannel"},
        {"logo_adver", "png", "", "logo_adver.png"},
        {"logo_adver.png", "", "", "logo_adver.png"},
        {"logo_adver", ".png", "", "logo_adver.png"},
        {"Main", "storyboard", "", "Main.storyboard"},
        {"QXSDK", "bundle", "", "QXSDK.bundle"},
        {"DefaultView", "nib", "QXSDK.bundle/nibs", "QXSDK.bundle/nibs/DefaultView.nib"},
        {"QXSDK.bundle/KVBSNAV_backArrow@2x", "png", "", "QXSDK.bundle/KVBSNAV_backArrow@2x.png"},
        {"logo_adver", "jpg", "", std::nullopt},
        {"missing", "", "", std::nullopt},
        {"", "png", "", std::nullopt},
        {"DefaultView", "nib", "", std::nullopt},
        {"../App.app/KAVChannel", "", "", std::nullopt},
        {"KAVChannel", "", "..", std::nullopt},
        {"/etc/hostname", "", "", std::nullopt},
    };
    for (const auto& r : rows) {
        auto path = main->pathForResource(r.name, r.type, r.subdirectory);
        std::optional<std::string> expected;
        if (r.relative) expected = bundlePath() + "/" + *r.relative;
        EXPECT_EQ(path, expected) << r.name << " / " << r.type << " / " << r.subdirectory;
    }
}

TEST_F(BundleTest, NestedBundle) {
    auto sdkPath = Bundle::main()->pathForResource("QXSDK", "bundle");
    ASSERT_TRUE(sdkPath);
    auto sdk = Bundle::withPath(*sdkPath);
    ASSERT_TRUE(sdk);
    EXPECT_EQ(sdk->bundleIdentifier(), "org.qxportal.sdk");
    EXPECT_EQ(sdk->pathForResource("KVBSNAV_backArrow@2x", "png"), *sdkPath + "/KVBSNAV_backArrow@2x.png");
    // The picture exists in the main bundle, so a nested bundle does not fall back on the one
    // around it.
    EXPECT_FALSE(sdk->pathForResource("logo_adver", "png"));
    EXPECT_FALSE(Bundle::withPath(bundlePath() + "/Missing.bundle"));
    // The path exists but is a plain file, and a bundle has to be a folder.
    EXPECT_FALSE(Bundle::withPath(bundlePath() + "/KAVChannel"));
}

TEST_F(BundleTest, TextAndPropertyListResources) {
    auto main = Bundle::main();
    EXPECT_EQ(main->textResource("KAVChannel", ""), "1024\n");  // taken whole
    std::string error;
    EXPECT_FALSE(main->textResource("NoSuchFile", "", &error));
    // The message has to name the missing file, and below, the encoding that was expected.
    EXPECT_NE(error.find("NoSuchFile"), std::string::npos);
    EXPECT_FALSE(main->textResource("latin1", "txt", &error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos);

    auto qx = main->propertyListResource("QX", "plist");
    ASSERT_TRUE(qx);
    EXPECT_EQ(qx->stringAt("QX_GAMEID"), "41");
    // An unclosed list gives nothing, just as a missing file does.
    EXPECT_FALSE(main->propertyListResource("broken", "plist"));
    EXPECT_FALSE(main->propertyListResource("missing", "plist"));
}

// A folder is enough to be a bundle: without Info.plist the dictionary and schemes are empty and
// the identifier is absent.
TEST_F(BundleTest, BundleWithoutInfoList) {
    files::createDirectories(home / "Bare.bundle");
    auto bare = Bundle::withPath(home / "Bare.bundle");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->infoDictionary().empty());
    EXPECT_FALSE(bare->bundleIdentifier());
    EXPECT_TRUE(bare->urlSchemes().empty());
}

}  // namespace
}  // namespace foundation
