// Images: a size in points and a scale, decoded from PNG or GIF data (libpng,
// giflib) or made from a colour; animated images carry their frames and the
// total duration. Named images are looked up in a bundle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Bytes.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class Image;
using ImageRef = std::shared_ptr<Image>;

class Image {
public:
    // The image named `name` in `bundle` (the main bundle when null). The name
    // may carry a subfolder ("QXSDK.bundle/HelpBtn_stop") and an extension.
    // Without an extension "name@Nx.png" for the device's screen scale N comes
    // first, then "name.png", the other "@2x"/"@3x" files and "name.gif"; a
    // "@2x"/"@3x" file gives scale 2/3. Names that would leave the bundle
    // ("..", absolute paths) find nothing.
    // Nothing when no file is found or it cannot be decoded.
    static ImageRef named(const std::string& name,
                          const std::shared_ptr<foundation::Bundle>& bundle = nullptr);
    // The image in the file at `path` (scale from a "@2x"/"@3x" suffix).
    static ImageRef withContentsOfFile(const std::string& path);
    // The image decoded from PNG or GIF bytes (the first frame of a GIF, the
    // only one kept); nothing for other or damaged data.
    static ImageRef withData(const foundation::Bytes& data, double scale = 1);
    // An animated image of `frames` shown over `duration` seconds; its size
    // and scale are the first frame's. Nothing without frames.
    static ImageRef animated(std::vector<ImageRef> frames, double duration);
    // An image of `size` points at `scale`, filled with one colour.
    static ImageRef filled(const Color& color, Size size, double scale = 1);

    // Size in points (pixels divided by the scale).
    Size size() const { return size_; }
    double scale() const { return scale_; }
    // The frames of an animated image (empty for a still image) and their total
    // duration in seconds.
    const std::vector<ImageRef>& images() const { return frames_; }
    double duration() const { return duration_; }

    // Pixels, 8-bit RGBA, row by row (empty for an animated image).
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    const std::vector<std::uint8_t>& pixels() const;
    // The colour of one pixel (transparent black outside the image).
    Color pixelColor(int x, int y) const;

    // What the screen rendering shows for the image: the name or file it came
    // from ("KVBSNAV_backArrow"), or a description of how it was made.
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // Pixels that images share rather than copy (the frames of an image
    // source and the images made from them): they never change once made.
    using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;

    Image(int pixelWidth, int pixelHeight, double scale, std::vector<std::uint8_t> rgba);
    Image(int pixelWidth, int pixelHeight, double scale, Pixels rgba);

private:
    Image() = default;
    Size size_;
    double scale_ = 1;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    Pixels pixels_;
    std::vector<ImageRef> frames_;
    double duration_ = 0;
    std::string label_;
};

}  // namespace ui
