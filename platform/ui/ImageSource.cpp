#include "platform/ui/ImageSource.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

bool isPng(const foundation::Bytes& d) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

bool isGif(const foundation::Bytes& d) { return d.size() >= 6 && std::memcmp(d.data(), "GIF8", 4) == 0; }

// Whether `frames` frames of `width` x `height` RGBA pixels stay within the
// decoding budget. The sizes come from the data, so a few bytes can claim
// gigapixels; such data is refused before anything is allocated for it.
bool withinBudget(std::uint64_t width, std::uint64_t height, std::uint64_t frames) {
    if (width == 0 || height == 0 || frames == 0) return true;
    // Divided down rather than multiplied up, so that no product can overflow.
    return width <= ImageSource::MaximumDecodedBytes / 4 / frames / height;
}

struct Reader {
    const foundation::Bytes* data;
    std::size_t offset;
};

int readGif(GifFileType* gif, GifByteType* buffer, int length) {
    auto* r = static_cast<Reader*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->data->size() - r->offset);
    std::memcpy(buffer, r->data->data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}

}  // namespace

ImageSource::ImageSource(const foundation::Bytes& data) {
    if (isPng(data)) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return;
        if (!withinBudget(image.width, image.height, 1)) {
            png_image_free(&image);
            return;
        }
        image.format = PNG_FORMAT_RGBA;
        Frame f;
        f.width = static_cast<int>(image.width);
        f.height = static_cast<int>(image.height);
        f.rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, f.rgba.data(), 0, nullptr)) {
            png_image_free(&image);
            return;
        }
        frames_.push_back(std::move(f));
        return;
    }
    if (!isGif(data)) return;

    Reader reader{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readGif, &error);
    if (!gif) return;
    if (DGifSlurp(gif) != GIF_OK || gif->SWidth <= 0 || gif->SHeight <= 0 || gif->ImageCount <= 0 ||
        !withinBudget(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight),
                      static_cast<std::uint64_t>(gif->ImageCount))) {
        DGifCloseFile(gif, &error);
        return;
    }
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height * 4, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& img = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        bool hasGcb = DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK;
        const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
        std::vector<std::uint8_t> before = canvas;
        const GifImageDesc& d = img.ImageDesc;
        if (map && img.RasterBits) {
            for (int y = 0; y < d.Height; ++y) {
                for (int x = 0; x < d.Width; ++x) {
                    int cx = d.Left + x, cy = d.Top + y;
                    if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
                    int index = img.RasterBits[y * d.Width + x];
                    if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                    std::uint8_t* p = &canvas[(static_cast<std::size_t>(cy) * width + cx) * 4];
                    p[0] = map->Colors[index].Red;
                    p[1] = map->Colors[index].Green;
                    p[2] = map->Colors[index].Blue;
                    p[3] = 255;
                }
            }
        }
        Frame f;
        f.width = width;
        f.height = height;
        f.rgba = canvas;
        if (hasGcb) {
            double delay = gcb.DelayTime / 100.0;
            f.properties.delayTime = delay;
            f.properties.unclampedDelayTime = delay;
        }
        frames_.push_back(std::move(f));
        // Disposal before the next frame.
        if (hasGcb && gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, d.Top); y < std::min(height, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(width, d.Left + d.Width); ++x)
                    std::memset(&canvas[(static_cast<std::size_t>(y) * width + x) * 4], 0, 4);
        } else if (hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(before);
        }
    }
    DGifCloseFile(gif, &error);
}

ImageRef ImageSource::imageAtIndex(std::size_t index, double scale) const {
    if (index >= frames_.size()) return nullptr;
    const Frame& f = frames_[index];
    return std::make_shared<Image>(f.width, f.height, scale > 0 ? scale : 1, f.rgba);
}

ImageSource::FrameProperties ImageSource::propertiesAtIndex(std::size_t index) const {
    if (index >= frames_.size()) return {};
    return frames_[index].properties;
}

}  // namespace ui
