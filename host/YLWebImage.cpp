#include "host/YLWebImage.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Log.h"
#include "platform/net/SynchronousRequest.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;
using foundation::Bytes;

namespace {

constexpr const char* CacheFolder = "Library/YLImageCache";
// The freedesktop.org extended attribute that asks backup tools to skip a file
// or folder.
constexpr const char* BackupAttribute = "user.xdg.robots.backup";

// Download on a global queue, then hand the result to `complete` on the main
// queue.
void downloadInBackground(const std::optional<net::URL>& url, bool isCache, YLWebImage::Completion complete) {
    foundation::dispatch::globalAsync([url, isCache, complete = std::move(complete)]() mutable {
        ui::ImageRef image = YLWebImage::downloadImageWithURL(url, isCache);
        foundation::dispatch::mainAsync([image = std::move(image), complete = std::move(complete)] {
            if (complete) complete(image);
        });
    });
}

// The first `length` bytes of the file at `path` (its length when it was
// looked at), or nothing when it cannot be read.
std::optional<Bytes> readBytes(const std::string& path, std::size_t length) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes data(length);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
    if (static_cast<std::size_t>(in.gcount()) != length) return std::nullopt;
    return data;
}

}  // namespace

void YLWebImage::downloadImageWithURL(const std::optional<net::URL>& url, unsigned long options,
                                      Completion complete) {
    const unsigned long e = options == 0 ? YLWebImageOptionUseCache : options;
    if (e & YLWebImageOptionIgnoreCache) {
        downloadInBackground(url, false, std::move(complete));
        return;
    }
    ui::ImageRef cached = getCacheImageWithURL(url);
    if (complete && cached) {
        complete(cached);
        if (e & YLWebImageOptionUseCache) return;
    }
    downloadInBackground(url, true, std::move(complete));
}

ui::ImageRef YLWebImage::downloadImageWithURL(const std::optional<net::URL>& url, bool isCache) {
    if (!url) return nullptr;
    net::URLRequest request(*url);
    request.setMaximumResponseLength(MaximumImageLength);
    net::SynchronousResult result = net::sendSynchronousRequest(request);
    if (result.error) return nullptr;
    // Only a successful answer is the image behind the address: an error
    // page is never shown, and kept in the cache it would stand for the image
    // from then on.
    const int status = result.response ? result.response->statusCode() : 0;
    if (status < 200 || status > 299) return nullptr;
    // One copy of the answer at a time: the image's pixels take the budget.
    const std::optional<Bytes> data = foundation::toBytes(result.data);
    std::string().swap(result.data);
    ui::ImageRef image = yl_imageWithData(data);
    // Bytes that give no image (refused by the decoding budget, damaged, not
    // an image) are not kept: every later launch would read them again.
    if (isCache && image) cacheImageWithData(data, url);
    return image;
}

ui::ImageRef YLWebImage::yl_imageWithData(const std::optional<Bytes>& data) {
    if (!data) return nullptr;
    // The data is decoded once: a still image is the source's only frame,
    // sharing its pixels.
    ui::ImageSource source(*data);
    const std::size_t count = source.frameCount();
    if (count <= 1) {
        ui::ImageRef image = source.imageAtIndex(0);
        if (image) image->setLabel("data");
        return image;
    }

    const double scale = ui::Screen::main().scale();
    std::vector<ui::ImageRef> frames;
    frames.reserve(count);
    float duration = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ui::ImageRef frame = source.imageAtIndex(i, scale);
        if (!frame) continue;
        duration += frameDurationAtIndex(i, source);
        frames.push_back(std::move(frame));
    }
    return ui::Image::animated(std::move(frames), duration);
}

float YLWebImage::frameDurationAtIndex(std::size_t index, const ui::ImageSource& source) {
    const ui::ImageSource::FrameProperties properties = source.propertiesAtIndex(index);
    float duration = 0.1f;
    if (properties.unclampedDelayTime) {
        duration = static_cast<float>(*properties.unclampedDelayTime);
    } else if (properties.delayTime) {
        duration = static_cast<float>(*properties.delayTime);
    }
    // Browsers show very short delays as 0.1 s; so does the platform.
    if (duration < 0.011f) duration = 0.1f;
    return duration;
}

void YLWebImage::cacheImageWithData(const std::optional<Bytes>& data, const std::optional<net::URL>& url) {
    if (!data || !url) return;
    const std::string_view contents(reinterpret_cast<const char*>(data->data()), data->size());
    if (!foundation::files::writeFileAtomically(cacheFilePath(*url), contents)) {
        foundation::systemLog("cache file error for URL: " + url->absoluteString());
    }
}

ui::ImageRef YLWebImage::getCacheImageWithURL(const std::optional<net::URL>& url) {
    if (!url) return nullptr;
    const std::string path = cacheFilePath(*url);
    std::error_code ec;
    const std::uintmax_t length = fs::file_size(path, ec);
    if (ec) return nullptr;
    std::optional<Bytes> data;
    if (length <= MaximumImageLength) {
        data = readBytes(path, static_cast<std::size_t>(length));
        if (!data) return nullptr;
    }
    ui::ImageRef image = data ? yl_imageWithData(data) : nullptr;
    // A cached file that gives no image (longer than any download, damaged,
    // or beyond the decoding budget) would be read again at every launch and
    // stand for the address's image for ever: it is removed, so the next
    // launch downloads the image again.
    if (!image) fs::remove(path, ec);
    return image;
}

std::string YLWebImage::cacheFilePath(const net::URL& url) {
    // The name is always 32 hexadecimal digits, so no address can lead the
    // path out of the cache folder.
    return cachePath() + "/" + *md5String(url.absoluteString());
}

std::string YLWebImage::cachePath() {
    std::string path = foundation::files::join(foundation::HomeDirectory::path(), CacheFolder);
    checkDirectory(path);
    return path;
}

void YLWebImage::checkDirectory(const std::string& path) {
    if (foundation::files::isDirectory(path)) return;
    if (foundation::files::exists(path)) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    createBaseDirectoryAtPath(path);
}

void YLWebImage::createBaseDirectoryAtPath(const std::string& path) {
    errno = 0;
    if (!foundation::files::createDirectories(path)) {
        foundation::systemLog(std::string("create cache directory failed, error = ") + std::strerror(errno));
        return;
    }
    addDoNotBackupAttribute(path);
}

void YLWebImage::addDoNotBackupAttribute(const std::string& path) {
    static constexpr char value[] = "false";
    if (::setxattr(path.c_str(), BackupAttribute, value, sizeof value - 1, 0) != 0) {
        foundation::systemLog(std::string("error to set do not backup attribute, error = ") +
                              std::strerror(errno));
    }
}

std::optional<std::string> YLWebImage::md5String(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return foundation::Digest::hex(foundation::Digest::md5(std::string_view(*text)));
}

float YLWebImage::imagesCacheSize() {
    const std::string path = foundation::files::join(foundation::HomeDirectory::path(), CacheFolder);
    if (!foundation::files::isDirectory(path)) return 0;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return 0;
    std::uintmax_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sizeError;
        const std::uintmax_t size = it->file_size(sizeError);
        if (!sizeError) total += size;
    }
    return static_cast<float>(static_cast<double>(total) * (1.0 / 1048576.0));
}

void YLWebImage::clearImageCache() {
    foundation::dispatch::globalAsync([] {
        const std::string path = foundation::files::join(foundation::HomeDirectory::path(), CacheFolder);
        std::error_code ec;
        fs::remove_all(path, ec);
        checkDirectory(path);
    });
}
