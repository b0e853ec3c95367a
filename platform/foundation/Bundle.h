// A bundle: a directory of resources with an Info.plist, in the flat layout
// (resources sit in the bundle directory itself). The main bundle is the
// application's; bundles inside it (such as the SDK's "QXSDK.bundle") are
// opened with withPath.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace foundation {

class Bundle {
public:
    // Choose the main bundle's directory (at start). Never chosen: the folder
    // of the running executable.
    static void setMainBundlePath(const std::string& dir);
    static std::shared_ptr<Bundle> main();
    // The bundle at `path`, or null when it is not a directory.
    static std::shared_ptr<Bundle> withPath(const std::string& path);

    const std::string& bundlePath() const { return path_; }
    // Where resources are: the bundle directory itself.
    const std::string& resourcePath() const { return path_; }

    // The Info.plist dictionary (empty when missing or unreadable).
    const PlistValue::Dictionary& infoDictionary() const { return info_; }
    // A string entry of the Info.plist.
    std::optional<std::string> infoString(const std::string& key) const;
    // CFBundleIdentifier.
    std::optional<std::string> bundleIdentifier() const;
    // Every CFBundleURLSchemes entry of every CFBundleURLTypes entry, in order.
    std::vector<std::string> urlSchemes() const;

    // One entry of UILaunchImages (texts as written, "{375, 667}", "Portrait").
    struct LaunchImage {
        std::string name;         // UILaunchImageName
        std::string size;         // UILaunchImageSize
        std::string orientation;  // UILaunchImageOrientation
        double width = 0;         // parsed from size ("{w, h}"), 0 when unreadable
        double height = 0;
    };
    std::vector<LaunchImage> launchImages() const;

    // The path of an existing file or folder "<name>.<type>" (just "<name>"
    // when `type` is empty; `name` may carry its extension), optionally in a
    // subdirectory of the resources. Nothing when missing, and nothing for a
    // name that would leave the bundle ("..", absolute paths).
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& subdirectory) const;

    // The property list of a resource; nothing when missing or damaged.
    std::optional<PlistValue> propertyListResource(const std::string& name, const std::string& type) const;
    // The UTF-8 text of a resource, taken whole; nothing when missing,
    // unreadable or not UTF-8, with `error` set to a description of why.
    std::optional<std::string> textResource(const std::string& name, const std::string& type,
                                            std::string* error = nullptr) const;

    explicit Bundle(std::string path);

private:
    std::string path_;
    PlistValue::Dictionary info_;
};

}  // namespace foundation
