/*
 * Makes images from bundle names, files, encoded bytes, solid colours or lists of frames. A name
 * becomes a list of candidate paths, and each existing file goes through withContentsOfFile to
 * withData, where ImageSource does the decoding. Failure along that path is a null image, which
 * lets named move on to its next candidate. On the way back withContentsOfFile replaces the label
 * set by withData with the file's stem.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/Device.h"
#include "platform/ui/ImageSource.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

bool readFile(const std::string& path, foundation::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// "dir/Name@2x.png" -> ("Name", 2).
std::pair<std::string, double> stemAndScale(const std::string& path) {
    std::string stem = fs::path(path).stem().string();
    double scale = 1;
    for (int s : {2, 3}) {
        std::string suffix = "@" + std::to_string(s) + "x";
        if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
            stem.resize(stem.size() - suffix.size());
            scale = s;
        }
    }
    return {stem, scale};
}

bool leavesBundle(const std::string& name) {
    if (name.empty() || name.front() == '/') return true;
    // Whole path components are compared, so "a..b" is allowed while "a/../b" is refused.
    for (const auto& part : fs::path(name))
        if (part == "..") return true;
    return false;
}

}  // namespace

Image::Image(int pixelWidth, int pixelHeight, double scale, std::vector<std::uint8_t> rgba)
    : Image(pixelWidth, pixelHeight, scale, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))) {}

// A non-empty rgba must hold pixelWidth * pixelHeight * 4 bytes, because pixelColor indexes it by
// these dimensions, and scale must not be zero. 25 pixels at scale 2 give 12.5 points.
Image::Image(int pixelWidth, int pixelHeight, double scale, Pixels rgba)
    : size_{pixelWidth / scale, pixelHeight / scale},
      scale_(scale),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      pixels_(std::move(rgba)) {}

const std::vector<std::uint8_t>& Image::pixels() const {
    static const std::vector<std::uint8_t> none;
    // An animated image has no pixel buffer, so the reference then goes to one shared empty vector
    // that outlives the call.
    return pixels_ ? *pixels_ : none;
}

ImageRef Image::withData(const foundation::Bytes& data, double scale) {
    ImageSource source(data, ImageSource::Frames::First);
    auto image = source.imageAtIndex(0, scale);
    if (image) image->label_ = "data";
    return image;
}

ImageRef Image::withContentsOfFile(const std::string& path) {
    foundation::Bytes data;
    if (!readFile(path, data)) return nullptr;
    auto [stem, scale] = stemAndScale(path);
    auto image = withData(data, scale);
    if (image) image->label_ = stem;
    return image;
}

ImageRef Image::named(const std::string& name, const std::shared_ptr<foundation::Bundle>& bundle) {
    auto b = bundle ? bundle : foundation::Bundle::main();
    if (!b || leavesBundle(name)) return nullptr;
    // Joining an absolute path would discard the resource path, so leavesBundle has to run first.
    fs::path base = fs::path(b->resourcePath()) / name;
    std::vector<std::string> candidates;
    // Any other extension counts as part of the name: "icon.v2" is looked up as "icon.v2.png" and
    // its scale variants.
    if (base.has_extension() && (base.extension() == ".png" || base.extension() == ".gif")) {
        candidates.push_back(base.string());
    } else {
        int deviceScale = static_cast<int>(std::lround(foundation::Device::current().screenScale()));
        std::vector<int> scales = {deviceScale};
        for (int s : {1, 2, 3})
            if (s != deviceScale) scales.push_back(s);
        for (int s : scales) candidates.push_back(base.string() + (s == 1 ? "" : "@" + std::to_string(s) + "x") + ".png");
        candidates.push_back(base.string() + ".gif");
    }
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        if (auto image = withContentsOfFile(path)) return image;
    }
    return nullptr;
}

ImageRef Image::animated(std::vector<ImageRef> frames, double duration) {
    frames.erase(std::remove(frames.begin(), frames.end(), nullptr), frames.end());
    if (frames.empty()) return nullptr;
    auto image = std::shared_ptr<Image>(new Image());
    image->size_ = frames.front()->size();
    image->scale_ = frames.front()->scale();
    // The label reads the frames, so it has to be built before they are moved away.
    image->label_ = "animated(" + frames.front()->label() + "," + std::to_string(frames.size()) + ")";
    image->frames_ = std::move(frames);
    image->duration_ = duration;
    return image;
}

ImageRef Image::filled(const Color& color, Size size, double scale) {
    if (scale <= 0) scale = 1;
    // Partial pixels round up and negative sizes give no pixels: 10.25 points at scale 2 are 20.5,
    // so 21 pixels.
    int w = std::max(0, static_cast<int>(std::ceil(size.width * scale)));
    int h = std::max(0, static_cast<int>(std::ceil(size.height * scale)));
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        rgba.push_back(byte(color.red));
        rgba.push_back(byte(color.green));
        rgba.push_back(byte(color.blue));
        rgba.push_back(byte(color.alpha));
    }
    auto image = std::make_shared<Image>(w, h, scale, std::move(rgba));
    // The constructor derived the size from the rounded pixels (21 / 2 = 10.5); this puts back the
    // requested 10.25.
    image->size_ = size;
    image->label_ = "fill" + color.description();
    return image;
}

Color Image::pixelColor(int x, int y) const {
    const std::vector<std::uint8_t>& rgba = pixels();
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_ || rgba.empty()) return Color::clearColor();
    // In an image 10 pixels wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * pixelWidth_ + x) * 4];
    return Color{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

}  // namespace ui
