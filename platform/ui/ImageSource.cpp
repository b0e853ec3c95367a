#include "platform/ui/ImageSource.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace ui {

namespace {

bool isPng(const foundation::Bytes& d) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

bool isGif(const foundation::Bytes& d) { return d.size() >= 6 && std::memcmp(d.data(), "GIF8", 4) == 0; }

// Whether one `width` x `height` RGBA picture stays within the decoding
// budget. The sizes come from the data, so a few bytes can claim gigapixels;
// such data is refused before anything is allocated for it.
bool withinBudget(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return true;
    // Divided down rather than multiplied up, so that no product can overflow.
    return width <= ImageSource::MaximumDecodedBytes / 4 / height;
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

using Gif = std::unique_ptr<GifFileType, void (*)(GifFileType*)>;

void closeGif(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}

Gif openGif(Reader& reader) {
    int error = 0;
    return Gif(DGifOpen(&reader, readGif, &error), closeGif);
}

// The decoder keeps a record of every frame it has read, growing its list one
// frame at a time (a copy of the whole list each time: quadratic work for a
// GIF of many tiny frames). Frames are read one by one here, so each record
// is let go of as soon as its frame is done.
void forgetSavedImages(GifFileType* gif) {
    GifFreeSavedImages(gif);
    gif->SavedImages = nullptr;
    gif->ImageCount = 0;
}

// Skip the rest of an extension or of a frame's pixel data.
bool skipExtensionBlocks(GifFileType* gif, GifByteType* block) {
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

bool skipPixelData(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block) {
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// What decoding a GIF takes: the working canvas and a copy of it (the picture
// to go back to), and for every frame its own full canvas, what a frame costs
// to keep, and its own pixels at four bytes each. Every frame's own size
// counts, not only the declared screen: a small screen can carry frames of
// any size, and decoding a frame costs its pixels whether or not they show.
// So both the memory and the work of a decode stay within the budget. Only
// the headers are read; the pixel data is skipped undecoded, so a refusal
// costs neither.
bool gifWithinBudget(const foundation::Bytes& data) {
    Reader reader{&data, 0};
    Gif gif = openGif(reader);
    if (!gif || gif->SWidth <= 0 || gif->SHeight <= 0) return false;
    if (!withinBudget(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight))) {
        return false;
    }
    // Screens and frames are at most 65535 x 65535, so no sum below overflows
    // before it is compared.
    const std::uint64_t canvas = static_cast<std::uint64_t>(gif->SWidth) * static_cast<std::uint64_t>(gif->SHeight) * 4;
    std::uint64_t need = 2 * canvas;
    std::uint64_t frames = 0;
    for (;;) {
        if (need > ImageSource::MaximumDecodedBytes) return false;
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return false;
        if (record == TERMINATE_RECORD_TYPE) return frames > 0;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK || !skipExtensionBlocks(gif.get(), block)) {
                return false;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return false;
        const std::uint64_t width = static_cast<std::uint64_t>(std::max(0, gif->Image.Width));
        const std::uint64_t height = static_cast<std::uint64_t>(std::max(0, gif->Image.Height));
        ++frames;
        need += canvas + ImageSource::FrameOverheadBytes + width * height * 4;
        if (need > ImageSource::MaximumDecodedBytes) return false;
        if (!skipPixelData(gif.get())) return false;
        forgetSavedImages(gif.get());
    }
}

}  // namespace

ImageSource::ImageSource(const foundation::Bytes& data) {
    if (isPng(data)) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return;
        if (!withinBudget(image.width, image.height)) {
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
    // Refused before any pixel is decoded when the frames would need more than
    // the budget; damaged data is refused whole, as before.
    if (gifWithinBudget(data)) decodeGif(data);
}

void ImageSource::decodeGif(const foundation::Bytes& data) {
    Reader reader{&data, 0};
    Gif gif = openGif(reader);
    if (!gif) return;
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height * 4, 0);
    std::vector<GifPixelType> raster;
    // The graphic control block that came before the frame, if any.
    std::optional<GraphicsControlBlock> pending;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) break;
        if (record == TERMINATE_RECORD_TYPE) return;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && !pending) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) pending = gcb;
            }
            if (!skipExtensionBlocks(gif.get(), block)) break;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) != GIF_OK) break;
        const GifImageDesc d = gif->Image;
        const std::size_t frameWidth = static_cast<std::size_t>(std::max(0, d.Width));
        const std::size_t frameHeight = static_cast<std::size_t>(std::max(0, d.Height));
        raster.assign(frameWidth * frameHeight, 0);
        if (raster.empty()) {
            if (!skipPixelData(gif.get())) break;
        } else if (d.Interlace) {
            static constexpr std::size_t offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            bool ok = true;
            for (int pass = 0; pass < 4 && ok; ++pass) {
                for (std::size_t y = offsets[pass]; y < frameHeight && ok; y += steps[pass]) {
                    ok = DGifGetLine(gif.get(), &raster[y * frameWidth], static_cast<int>(frameWidth)) == GIF_OK;
                }
            }
            if (!ok) break;
        } else if (DGifGetLine(gif.get(), raster.data(), static_cast<int>(raster.size())) != GIF_OK) {
            break;
        }

        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        const bool hasGcb = pending.has_value();
        if (hasGcb) gcb = *pending;
        pending.reset();
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        std::vector<std::uint8_t> before;
        if (hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas;
        if (map) {
            for (std::size_t y = 0; y < frameHeight; ++y) {
                const long cy = static_cast<long>(d.Top) + static_cast<long>(y);
                if (cy < 0 || cy >= height) continue;
                for (std::size_t x = 0; x < frameWidth; ++x) {
                    const long cx = static_cast<long>(d.Left) + static_cast<long>(x);
                    if (cx < 0 || cx >= width) continue;
                    const int index = raster[y * frameWidth + x];
                    if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                    std::uint8_t* p = &canvas[(static_cast<std::size_t>(cy) * width + static_cast<std::size_t>(cx)) * 4];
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
        forgetSavedImages(gif.get());
        // Disposal before the next frame.
        if (hasGcb && gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, d.Top); y < std::min(height, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(width, d.Left + d.Width); ++x)
                    std::memset(&canvas[(static_cast<std::size_t>(y) * width + x) * 4], 0, 4);
        } else if (hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(before);
        }
    }
    // Damaged data gives no image at all.
    frames_.clear();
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
