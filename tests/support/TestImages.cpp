#include "tests/support/TestImages.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

foundation::Bytes makePng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    foundation::Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

namespace {

int appendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<foundation::Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

foundation::Bytes makeGif(const std::vector<int>& delays) {
    foundation::Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(gif, 4, 2, 1, 0, map);
    for (std::size_t i = 0; i < delays.size(); ++i) {
        if (delays[i] >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.DelayTime = delays[i];
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            std::size_t len = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
        }
        EGifPutImageDesc(gif, 0, 0, 4, 2, false, nullptr);
        GifPixelType line[4];
        std::memset(line, static_cast<int>(i % 2), sizeof line);
        for (int y = 0; y < 2; ++y) EGifPutLine(gif, line, 4);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

namespace {

void putLittle16(foundation::Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// LZW codes, least significant bit first, cut into data sub-blocks.
class CodeWriter {
public:
    void put(unsigned code, int width) {
        bits_ |= static_cast<std::uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void finishInto(foundation::Bytes& out) {
        if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
        for (std::size_t at = 0; at < bytes_.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }

private:
    std::uint64_t bits_ = 0;
    int count_ = 0;
    foundation::Bytes bytes_;
};

// The pixel data of `pixels` pixels of colour 0 with a minimum code size of 2
// (clear code 4, end code 5). A run of one colour makes the encoder emit the
// strings of length 1, 2, 3, ...: the string of length L > 1 is the code
// 4 + L, added right after the string of length L - 1 was emitted.
void appendOneColourPixels(foundation::Bytes& out, std::uint64_t pixels) {
    constexpr unsigned Clear = 4, End = 5, First = 6, Limit = 4096;
    out.push_back(2);
    CodeWriter codes;
    int width = 3;
    unsigned next = First;
    std::uint64_t longest = 1;  // the longest string the table holds
    codes.put(Clear, width);
    while (pixels > 0) {
        const std::uint64_t length = std::min(longest, pixels);
        codes.put(length == 1 ? 0u : static_cast<unsigned>(4 + length), width);
        pixels -= length;
        if (pixels == 0) break;
        if (next < Limit) {
            if (next == (1u << width) && width < 12) ++width;
            ++next;
            ++longest;
        } else {
            codes.put(Clear, width);
            width = 3;
            next = First;
            longest = 1;
        }
    }
    codes.put(End, width);
    codes.finishInto(out);
}

}  // namespace

foundation::Bytes makeOneColourGif(int screenWidth, int screenHeight, int frameWidth, int frameHeight, int frames) {
    foundation::Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    putLittle16(out, screenWidth);
    putLittle16(out, screenHeight);
    out.insert(out.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255});  // two colours: red, blue
    foundation::Bytes frame = {0x2C};
    putLittle16(frame, 0);
    putLittle16(frame, 0);
    putLittle16(frame, frameWidth);
    putLittle16(frame, frameHeight);
    frame.push_back(0);
    appendOneColourPixels(frame, static_cast<std::uint64_t>(frameWidth) * static_cast<std::uint64_t>(frameHeight));
    out.reserve(out.size() + frame.size() * static_cast<std::size_t>(frames) + 1);
    for (int i = 0; i < frames; ++i) out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(0x3B);
    return out;
}

}  // namespace testsupport
