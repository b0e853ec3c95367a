#include "tests/support/TestImages.h"

#include <gif_lib.h>
#include <png.h>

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

}  // namespace testsupport
