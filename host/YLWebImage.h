// The advert image cache: downloads images in the background, keeps each one
// as a file under "Library/YLImageCache" of the home directory (named by the
// MD5 of its address) and turns multi-frame data into an animated image.
// Class operations only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/net/URL.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageSource.h"

// Option bits of YLWebImage::downloadImageWithURL; 0 counts as
// YLWebImageOptionUseCache.
enum YLWebImageOptions : unsigned long {
    // A cached image ends the request; download only when nothing is cached.
    YLWebImageOptionUseCache = 1,
    // Always download; neither read nor write the cache.
    YLWebImageOptionIgnoreCache = 2,
};

class YLWebImage {
public:
    using Completion = std::function<void(ui::ImageRef)>;

    // The largest advert image downloaded, in bytes after the content coding
    // is undone: 8 MiB. A full-screen launch advert, animated ones included,
    // is a few MB at most; a longer answer is no image and is not cached.
    static constexpr std::size_t MaximumImageLength = std::size_t{8} << 20;

    YLWebImage() = delete;

    // Deliver the image at `url`: a cached one at once on the calling (main)
    // thread, a downloaded one later on the main queue (see the option bits).
    // A missing `complete` is skipped.
    static void downloadImageWithURL(const std::optional<net::URL>& url, unsigned long options,
                                     Completion complete);
    // Read the image at `url` synchronously (global queue only), writing the
    // bytes of a successful answer that decodes as an image to the cache when
    // `isCache`. Nothing when the URL is missing, the read failed (an answer
    // longer than MaximumImageLength fails), the answer's status is not 2xx
    // or the bytes are no image.
    static ui::ImageRef downloadImageWithURL(const std::optional<net::URL>& url, bool isCache);

    // A still image for data of one frame, an animated image for more frames;
    // nothing for missing or undecodable data.
    static ui::ImageRef yl_imageWithData(const std::optional<foundation::Bytes>& data);
    // The delay of one frame in seconds: the unclamped delay, else the delay,
    // else 0.1; below 0.011 it becomes 0.1.
    static float frameDurationAtIndex(std::size_t index, const ui::ImageSource& source);

    // Write `data` as the cache file of `url` (replacing an older one).
    static void cacheImageWithData(const std::optional<foundation::Bytes>& data,
                                   const std::optional<net::URL>& url);
    // The cached image of `url`, or nothing. A cached file that gives no
    // image (longer than MaximumImageLength, or data the decoder refuses) is
    // removed, so that it is neither decoded again nor kept in place of the
    // image behind the address.
    static ui::ImageRef getCacheImageWithURL(const std::optional<net::URL>& url);

    // "<home>/Library/YLImageCache", made sure to exist on every call.
    static std::string cachePath();
    // Make `path` a directory: a file of that name is removed first.
    static void checkDirectory(const std::string& path);
    static void createBaseDirectoryAtPath(const std::string& path);
    // Mark `path` as excluded from backups.
    static void addDoNotBackupAttribute(const std::string& path);

    // 32 lowercase hexadecimal digits of the MD5 of the UTF-8 text.
    static std::optional<std::string> md5String(const std::optional<std::string>& text);

    // The size of the cached files in megabytes.
    static float imagesCacheSize();
    // Remove every cached file (on a global queue; nothing is reported).
    static void clearImageCache();

private:
    static std::string cacheFilePath(const net::URL& url);
};
