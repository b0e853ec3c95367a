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

// ---- PNG ------------------------------------------------------------------

// The most libpng may allocate for any one chunk it reads: 1 MiB. The chunks
// read are small (a palette is at most 768 bytes); the others are skipped
// without being kept, whatever their length.
constexpr png_alloc_size_t MaximumPngChunkBytes = png_alloc_size_t{1} << 20;
// How much compressed image data is read at a time. When the last row is in,
// the rest of the piece at hand is still inflated (the decoder looks for the
// stream's end there), so this bounds that work: 1 KiB inflates to 1 MiB at
// most.
constexpr std::size_t PngReadPieceBytes = 1024;

// The data being read and how far reading has come. libpng reports an error
// by a long jump out of its own code and out of the callbacks below, so these
// are plain data, and no object with a destructor lives in a frame that such
// a jump leaves (readPngHeader and readPngRows set the jump's target; their
// caller owns every C++ object).
struct PngInput {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t offset;
    png_uint_32 height;
    bool readingRows;
    // Every row is in and reading stopped there.
    bool rowsComplete;
};

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int passes;
};

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void readPngData(png_structp png, png_bytep out, std::size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Past the last row of the last pass nothing more is read: neither the
    // compressed data that may follow the rows (however much it would inflate
    // to) nor the chunks after it.
    if (input->readingRows &&
        (png_get_current_pass_number(png) >= 7 || png_get_current_row_number(png) >= input->height)) {
        input->rowsComplete = true;
        png_error(png, "rows complete");
    }
    if (length > input->size - input->offset) png_error(png, "data cut short");
    std::memcpy(out, input->bytes + input->offset, length);
    input->offset += length;
}

// Reads the chunks before the image data and sets the decoder up to give
// 8-bit RGBA rows. False for data that is damaged or would exceed the
// decoding budget.
bool readPngHeader(png_structp png, png_infop info, PngInput* input, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, input, readPngData);
    // Only the chunks that make the pixels are read: the palette, its
    // transparency and the gamma. Every other chunk (texts, colour profiles,
    // suggested palettes, unknown and animation chunks) is skipped over,
    // never inflated or kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static constexpr png_byte gamma[] = "gAMA\0sRGB";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, gamma, 2);
    png_set_chunk_malloc_max(png, MaximumPngChunkBytes);
    png_set_compression_buffer_size(png, PngReadPieceBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!withinBudget(width, height)) return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    header->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
        return false;
    }
    header->width = width;
    header->height = height;
    return true;
}

// Decodes the rows into `rgba` (width x height x 4 bytes, zeroed), pass by
// pass for an interlaced image, and stops after the last one.
bool readPngRows(png_structp png, PngInput* input, const PngHeader& header, std::uint8_t* rgba) {
    input->height = header.height;
    input->readingRows = true;
    if (setjmp(png_jmpbuf(png))) return input->rowsComplete;
    const std::size_t stride = static_cast<std::size_t>(header.width) * 4;
    for (int pass = 0; pass < header.passes; ++pass) {
        for (png_uint_32 y = 0; y < header.height; ++y) png_read_row(png, rgba + y * stride, nullptr);
    }
    return true;
}

// The decoder's state, destroyed whichever way reading ends.
struct PngReader {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

ImageSource::ImageSource(const foundation::Bytes& data, Frames frames) {
    if (isPng(data)) {
        decodePng(data);
        return;
    }
    if (!isGif(data)) return;
    // Refused before any pixel is decoded when the frames would need more than
    // the budget; damaged data is refused whole, as before.
    if (gifWithinBudget(data)) decodeGif(data, frames);
}

void ImageSource::decodePng(const foundation::Bytes& data) {
    PngInput input{data.data(), data.size(), 0, 0, false, false};
    PngReader reader;
    if (!reader.png || !reader.info) return;
    PngHeader header{};
    if (!readPngHeader(reader.png, reader.info, &input, &header)) return;
    Frame f;
    f.width = static_cast<int>(header.width);
    f.height = static_cast<int>(header.height);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(header.width) * header.height * 4, 0);
    if (!readPngRows(reader.png, &input, header, rgba.data())) return;
    f.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    frames_.push_back(std::move(f));
}

void ImageSource::decodeGif(const foundation::Bytes& data, Frames kept) {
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
        // Every frame is decoded, so that damaged data is refused whole, but
        // only the frames asked for are kept.
        if (kept == Frames::All || frames_.empty()) {
            Frame f;
            f.width = width;
            f.height = height;
            f.rgba = std::make_shared<const std::vector<std::uint8_t>>(canvas);
            if (hasGcb) {
                double delay = gcb.DelayTime / 100.0;
                f.properties.delayTime = delay;
                f.properties.unclampedDelayTime = delay;
            }
            frames_.push_back(std::move(f));
        }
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
