/*
 * Checks that PNG and GIF data decode to the right pixels, sizes and delays, and that hostile or
 * damaged data is refused at little cost. Helpers build the files in memory, some declaring far
 * more than they hold, and the tests pass them to ImageSource or Image::withData. Memory growth
 * and the number of inflated bytes are measured around the decoding, so work done in vain fails a
 * test even when the answer is right. The last tests look up named images in a bundle written to a
 * temporary directory.
 */
#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageSource.h"
#include "tests/support/InflatedBytes.h"
#include "tests/support/ResidentGrowth.h"
#include "tests/support/TestImages.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

using testsupport::makeGif;
using testsupport::makeOneColourGif;
using testsupport::makePng;
using testsupport::PngChunk;
using testsupport::PngFormat;

// A GIF of a `width` x `height` screen with `frames` 1 x 1 frames: a few bytes
// whatever size they declare.
foundation::Bytes gifDeclaring(int width, int height, int frames) {
    // GIF stores sizes with the low byte first: 8192 becomes 0x00, 0x20.
    auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    foundation::Bytes out = {'G', 'I', 'F', '8', '9', 'a', lo(width), hi(width), lo(height), hi(height),
                             0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // Adds the same small block once per frame. With zero frames only the header and the end mark
    // remain.
    for (int i = 0; i < frames; ++i)
        out.insert(out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x4C, 0x01, 0x00});
    out.push_back(0x3B);
    return out;
}

// A 1 x 1 PNG whose header declares `width` x `height` (with a valid checksum).
foundation::Bytes pngDeclaring(std::uint32_t width, std::uint32_t height) {
    // Starts from a valid file and changes only the declared size; the pixel data stays that of a
    // single pixel.
    foundation::Bytes png = makePng(1, 1, 0, 0, 0, 255);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height.
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers with the high byte first: 30000 becomes 0x00, 0x00, 0x75, 0x30.
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // Must come after the size is written, as the checksum covers it. With a stale one the file
    // could be refused for the checksum, and the size limit would go untested. The result is
    // stored right behind the covered bytes, at 12 + 17 = 29.
    uLong crc = crc32(0, png.data() + 12, 17);  // "IHDR" and its 13 data bytes
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

// Creates the parent directories first, which the sub-bundle's image needs. The stream is a
// temporary, so the file is flushed and closed when the statement ends.
void writeFile(const fs::path& path, const foundation::Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<std::streamsize>(data.size()));
}

// Writes a small bundle to disk for the lookups by name: one image with a 2x suffix, one without,
// one in a sub-bundle, a GIF and a file that is no image.
class ImageBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory; anything left there under the same id is removed first.
        dir_ = fs::temp_directory_path() / ("ui-images-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        writeFile(dir_ / "arrow@2x.png", makePng(40, 20, 0, 0, 0, 255));
        writeFile(dir_ / "logo.png", makePng(30, 10, 0, 0, 0, 255));
        writeFile(dir_ / "QXSDK.bundle" / "HelpBtn_stop@2x.png", makePng(120, 120, 255, 0, 0, 255));
        writeFile(dir_ / "spin.gif", makeGif({10, 10}));
        // Has the right extension but cannot be decoded, so finding the file is not enough to get
        // an image.
        writeFile(dir_ / "broken.png", foundation::toBytes("not a png"));
        bundle_ = foundation::Bundle::withPath(dir_.string());
        ASSERT_TRUE(bundle_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::shared_ptr<foundation::Bundle> bundle_;
};

}  // namespace

TEST(ImageData, PngGivesSizeScaleAndPixels) {
    // 4 x 6 pixels at scale 2 make 2 x 3 points.
    auto image = Image::withData(makePng(4, 6, 10, 20, 30, 128), 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{2, 3}));
    EXPECT_EQ(image->scale(), 2);
    // Takes pixels, not points: (3, 5) is the last pixel of the 4 x 6.
    Color c = image->pixelColor(3, 5);
    // Half of an 8-bit step, so the stored value must come back exactly and only the conversion to
    // a fraction may err.
    EXPECT_NEAR(c.red * 255, 10, 0.5);
    EXPECT_NEAR(c.alpha * 255, 128, 0.5);
    // Begins like a GIF and then breaks off, so a known signature alone does not make an image.
    EXPECT_FALSE(Image::withData(foundation::toBytes("GIF89a broken")));
    EXPECT_FALSE(Image::withData({}));
}

TEST(ImageData, GifFramesAndTheDelaysTheDecoderReports) {
    // The delays are given in hundredths of a second: 25 reads back as 0.25. The frame given -1
    // has no delay to report.
    ImageSource source(makeGif({0, 25, -1}));
    ASSERT_EQ(source.frameCount(), 3u);
    EXPECT_EQ(source.propertiesAtIndex(0).delayTime, 0.0);
    EXPECT_EQ(source.propertiesAtIndex(1).unclampedDelayTime, 0.25);
    EXPECT_FALSE(source.propertiesAtIndex(2).delayTime);
    auto second = source.imageAtIndex(1, 2);
    ASSERT_TRUE(second);
    // The frames are 4 x 2 pixels; scale 2 halves that.
    EXPECT_EQ(second->size(), (Size{2, 1}));
    // The first frame is red and the second blue, so a wrong index shows in the colour.
    EXPECT_EQ(second->pixelColor(0, 0), Color::rgba(0, 0, 1, 1));
    EXPECT_EQ(source.imageAtIndex(0)->pixelColor(3, 1), Color::rgba(1, 0, 0, 1));
    // One past the last frame gives null instead of reading beyond the end.
    EXPECT_FALSE(source.imageAtIndex(3));
    EXPECT_EQ(ImageSource(foundation::toBytes("junk")).frameCount(), 0u);
}

// Image data comes from outside (adverts, downloads): whatever it declares, a
// source decodes it within its budget or refuses it, and never crashes.
TEST(ImageData, DataDeclaringHugeImagesIsRefusedWithoutAllocatingIt) {
    // `frames` is the number the source must report; 0 means the data is refused as a whole.
    struct Case {
        const char* what;
        foundation::Bytes data;
        std::size_t frames;
    };
    // Several cases sit in pairs around a limit: 65408 tiny frames decode and 65409 do not. The
    // frame's own size counts as well as the screen's: two frames of 3000 x 3000, 18 million
    // pixels, pass on a 16 x 16 screen, while a single one of 32768 x 32768, over a billion, does
    // not.
    const Case cases[] = {
        {"small GIF", gifDeclaring(1, 1, 1), 1},
        {"GIF of 65535 x 65535", gifDeclaring(65535, 65535, 1), 0},
        {"GIF of 8192 x 8192, 3 frames", gifDeclaring(8192, 8192, 3), 0},
        {"GIF without frames", gifDeclaring(2, 2, 0), 0},
        // The screen is small, the frames are not: each frame's own size
        // counts, and all frames' pixels together.
        {"16 x 16 screen with one 32768 x 32768 frame", makeOneColourGif(16, 16, 32768, 32768, 1), 0},
        {"16 x 16 screen with 2 frames of 3000 x 3000", makeOneColourGif(16, 16, 3000, 3000, 2), 2},
        {"16 x 16 screen with 16 frames of 8192 x 8192", makeOneColourGif(16, 16, 8192, 8192, 16), 0},
        // Kept frames count whole: 61 canvases of 1024 x 1024 fit, 62 do not.
        {"1024 x 1024 screen, 62 frames", makeOneColourGif(1024, 1024, 1, 1, 62), 0},
        // Each frame costs its keeping too, however small.
        {"1 x 1 screen, 65408 frames", makeOneColourGif(1, 1, 1, 1, 65408), 65408},
        {"1 x 1 screen, 65409 frames", makeOneColourGif(1, 1, 1, 1, 65409), 0},
        {"small PNG", pngDeclaring(1, 1), 1},
        {"PNG of 30000 x 30000", pngDeclaring(30000, 30000), 0},
        {"PNG of 2^31-1 x 2^31-1", pngDeclaring(0x7FFFFFFF, 0x7FFFFFFF), 0},
    };
    for (const auto& c : cases) {
        ImageSource source(c.data);
        EXPECT_EQ(source.frameCount(), c.frames) << c.what;
        // Both entry points must agree: an image exists exactly when the source has frames.
        EXPECT_EQ(Image::withData(c.data) != nullptr, c.frames > 0) << c.what;
    }
}

// A refusal reads the frame headers only: however many pixels the data
// declares, the decoder takes next to no memory to say no.
TEST(ImageData, BombsAreRefusedWithoutDecodingThem) {
    // Less than 1 MiB of data, yet its frame would take 4 GiB as RGBA (32768 x 32768 x 4).
    const foundation::Bytes oneFrame = makeOneColourGif(16, 16, 32768, 32768, 1);
    EXPECT_LT(oneFrame.size(), 1u << 20);
    // Built once alone to learn its size, from which the next line works out how many fit into 8
    // MiB. That size includes the file's header, which the joined file holds once, so the count
    // errs on the low side.
    const foundation::Bytes frame = makeOneColourGif(2048, 2048, 2048, 2048, 1);
    const int frames = static_cast<int>((8u << 20) / frame.size());
    const foundation::Bytes manyFrames = makeOneColourGif(2048, 2048, 2048, 2048, frames);
    EXPECT_LE(manyFrames.size(), 8u << 20);
    // Makes sure the division did not leave a much smaller file, which would be a weaker trial.
    EXPECT_GT(manyFrames.size(), 7u << 20);
    for (const auto* bomb : {&oneFrame, &manyFrames}) {
        // Created afresh for each bomb and after both were built, so the data itself is not
        // counted as growth.
        testsupport::ResidentGrowth growth;
        EXPECT_EQ(ImageSource(*bomb).frameCount(), 0u);
        EXPECT_FALSE(Image::withData(*bomb));
        // One 2048 x 2048 frame kept as RGBA would already take the full 16 MiB.
        EXPECT_LT(growth.peakBytes(), 16u << 20);
    }
}

// Every layout of PNG data gives 8-bit RGBA: palettes and their transparency,
// grey of 1 to 16 bits, 16-bit samples, a transparent colour, Adam7
// interlacing (sizes that leave some of its passes empty).
TEST(ImageData, PngLayoutsDecodeToTheirColours) {
    using Rgba = std::array<int, 4>;
    // Describes an image by formula: `samples` gives the raw values to store and `colour` the RGBA
    // expected back.
    struct Case {
        const char* what;
        PngFormat format;
        // The samples of the pixel at (x, y) and the colour it decodes to.
        std::function<std::vector<std::uint16_t>(int, int)> samples;
        std::function<Rgba(int, int)> colour;
    };
    // 257 is 0x0101, so both bytes get the value: 200 becomes 0xC8C8, which comes down to 200
    // again in 8 bits.
    const auto wide = [](int v) { return static_cast<std::uint16_t>(v * 257); };  // 16-bit of the same value
    // Four entries of three bytes each: red, green, blue and a near black.
    const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
    // Grey of few bits is stretched to the full range: 1 bit maps 1 to 255, and 4 bits multiply by
    // 17, so 15 gives 255. Where one colour is transparent, just the pixel that matches it loses
    // its alpha: the 16-bit grey 2 * 257 * 60 equals wide(120), the pixel at x = 2. A 1 x 1
    // interlaced image leaves all passes but the first empty.
    const Case cases[] = {
        {"RGBA", {.width = 5, .height = 3},
         [](int x, int y) { return std::vector<std::uint16_t>{std::uint16_t(x * 40), std::uint16_t(y * 50), 7, 200}; },
         [](int x, int y) { return Rgba{x * 40, y * 50, 7, 200}; }},
        {"RGB, interlaced", {.width = 5, .height = 3, .colourType = 2, .interlaced = true},
         [](int x, int y) { return std::vector<std::uint16_t>{std::uint16_t(x * 40), std::uint16_t(y * 50), 7}; },
         [](int x, int y) { return Rgba{x * 40, y * 50, 7, 255}; }},
        {"RGBA, interlaced, 1 x 1", {.width = 1, .height = 1, .interlaced = true},
         [](int, int) { return std::vector<std::uint16_t>{1, 2, 3, 4}; }, [](int, int) { return Rgba{1, 2, 3, 4}; }},
        {"RGBA, interlaced, 9 x 10", {.width = 9, .height = 10, .interlaced = true},
         [](int x, int y) { return std::vector<std::uint16_t>{std::uint16_t(x), std::uint16_t(y), std::uint16_t(x * y), 255}; },
         [](int x, int y) { return Rgba{x, y, x * y, 255}; }},
        {"grey, 1 bit", {.width = 11, .height = 3, .colourType = 0, .bitDepth = 1},
         [](int x, int y) { return std::vector<std::uint16_t>{std::uint16_t((x + y) % 2)}; },
         [](int x, int y) { const int v = (x + y) % 2 * 255; return Rgba{v, v, v, 255}; }},
        {"grey, 4 bits, interlaced", {.width = 7, .height = 5, .colourType = 0, .bitDepth = 4, .interlaced = true},
         [](int x, int y) { return std::vector<std::uint16_t>{std::uint16_t((x + 3 * y) % 16)}; },
         [](int x, int y) { const int v = (x + 3 * y) % 16 * 17; return Rgba{v, v, v, 255}; }},
        {"grey and alpha", {.width = 4, .height = 2, .colourType = 4},
         [](int x, int y) { return std::vector<std::uint16_t>{std::uint16_t(x * 60), std::uint16_t(y * 100 + 20)}; },
         [](int x, int y) { return Rgba{x * 60, x * 60, x * 60, y * 100 + 20}; }},
        {"palette of 2 bits with transparency", {.width = 6, .height = 2, .colourType = 3, .bitDepth = 2, .palette = palette, .transparent = {0, 128}},
         [](int x, int) { return std::vector<std::uint16_t>{std::uint16_t(x % 4)}; },
         [&](int x, int) {
             // The index selects three bytes from 3 * i on: 1 gives 0, 255, 0. The transparency
             // list has two entries, so the colours from 2 on are opaque.
             const int i = x % 4;
             return Rgba{palette[std::size_t(i) * 3], palette[std::size_t(i) * 3 + 1], palette[std::size_t(i) * 3 + 2], i == 0 ? 0 : i == 1 ? 128 : 255};
         }},
        {"RGBA, 16 bits, interlaced", {.width = 5, .height = 6, .bitDepth = 16, .interlaced = true},
         [&](int x, int y) { return std::vector<std::uint16_t>{wide(x * 50), wide(y * 40), wide(3), wide(250)}; },
         [](int x, int y) { return Rgba{x * 50, y * 40, 3, 250}; }},
        {"grey, 16 bits, one grey transparent", {.width = 4, .height = 1, .colourType = 0, .bitDepth = 16, .transparent = {2 * 257 * 60}},
         [&](int x, int) { return std::vector<std::uint16_t>{wide(x * 60)}; },
         [](int x, int) { return Rgba{x * 60, x * 60, x * 60, x == 2 ? 0 : 255}; }},
        {"RGB, one colour transparent", {.width = 3, .height = 1, .colourType = 2, .transparent = {10, 20, 30}},
         [](int x, int) { return std::vector<std::uint16_t>{std::uint16_t(x * 10), std::uint16_t(x * 20), std::uint16_t(x * 30)}; },
         [](int x, int) { return Rgba{x * 10, x * 20, x * 30, x == 1 ? 0 : 255}; }},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure below.
        SCOPED_TRACE(c.what);
        // Filled row by row, with as many values per pixel as the format has channels.
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < c.format.height; ++y)
            for (int x = 0; x < c.format.width; ++x) {
                const auto pixel = c.samples(x, y);
                samples.insert(samples.end(), pixel.begin(), pixel.end());
            }
        const foundation::Bytes png = testsupport::makePngOf(c.format, samples);
        // Stops here if the test's own writer failed, so that this is not mistaken for a decoder
        // error.
        ASSERT_FALSE(png.empty());
        const ImageRef image = Image::withData(png);
        ASSERT_TRUE(image);
        // The sizes must match before the loop below, which indexes the decoded pixels by the
        // format's size.
        ASSERT_EQ(image->pixelWidth(), c.format.width);
        ASSERT_EQ(image->pixelHeight(), c.format.height);
        for (int y = 0; y < c.format.height; ++y)
            for (int x = 0; x < c.format.width; ++x) {
                // Four bytes per pixel, rows without padding: in an image 5 wide, pixel (2, 1)
                // starts at byte (5 + 2) * 4 = 28.
                const std::uint8_t* p = &image->pixels()[(static_cast<std::size_t>(y) * c.format.width + x) * 4];
                EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), c.colour(x, y)) << "pixel " << x << ", " << y;
            }
    }
}

// A stated gamma is applied as libpng's own whole-image reader applies it.
TEST(ImageData, PngGammaIsHonoured) {
    std::vector<std::uint16_t> samples;
    // Steps of 15 from 0 to 255 make 18 pixels: red rises, green falls and blue stays, so the
    // curve is tried over its whole range.
    for (int v = 0; v < 256; v += 15) samples.insert(samples.end(), {std::uint16_t(v), std::uint16_t(255 - v), 128});
    const PngFormat format{.width = static_cast<int>(samples.size() / 3), .height = 1, .colourType = 2, .gamma = 1.0};
    const foundation::Bytes png = testsupport::makePngOf(format, samples);
    png_image reference;
    // libpng wants the structure zeroed and its version set before reading begins.
    std::memset(&reference, 0, sizeof reference);
    reference.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&reference, png.data(), png.size()));
    // Set between the two calls: beginning the read fills in the file's own format, and the
    // buffer's size depends on the one asked for, here 18 x 4 = 72 bytes.
    reference.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(reference));
    ASSERT_TRUE(png_image_finish_read(&reference, nullptr, expected.data(), 0, nullptr));
    const ImageRef image = Image::withData(png);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixels().size(), expected.size());
    // Byte 4 is the second pixel's red, stored as 15. If it came back unchanged, the gamma was
    // ignored, and this says so more plainly than the comparison below.
    EXPECT_NE(image->pixels()[4], samples[3]) << "a gamma of 1.0 brightens";
    // Allows a difference of 1 for rounding.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(image->pixels()[i], expected[i], 1) << "byte " << i;
}

// Whatever a PNG holds besides its pixels costs no inflating: texts, colour
// profiles and animation chunks are skipped undecoded, and reading stops at
// the last row, so compressed data after it is never inflated. The bombs are
// within the download limit; each decodes or is refused having inflated its
// rows and at most the 1 KiB piece of data that held the last of them.
TEST(ImageData, PngDataBesidesTheRowsIsNeverInflated) {
    // 15 times 512 MiB.
    const std::uint64_t sevenAndAHalfGiB = std::uint64_t{15} << 29;
    const foundation::Bytes image = makePng(16, 16, 0, 128, 255, 255);
    // A short compressed stream that grows to 7.9 million bytes. Repeated 300 times it stands for
    // about 2.4 GB, while the file stays within 8 MiB.
    const foundation::Bytes zeros = testsupport::zlibWithZeros({}, 7'900'000);
    // Builds a chunk from its uncompressed beginning, such as a keyword, followed by the
    // compressed zeros.
    auto text = [&](const std::string& type, const foundation::Bytes& head) {
        PngChunk chunk{type, head};
        chunk.data.insert(chunk.data.end(), zeros.begin(), zeros.end());
        return chunk;
    };
    auto repeated = [](const PngChunk& chunk, int times) { return std::vector<PngChunk>(static_cast<std::size_t>(times), chunk); };
    // Takes a std::string because the keywords contain zero bytes. The callers pass the length
    // explicitly, as a plain literal would end at the first zero.
    auto bytesOf = [](std::string text) { return foundation::Bytes(text.begin(), text.end()); };
    // A chunk header that claims `length` bytes, with 16 bytes of data behind it.
    auto claiming = [&](std::uint32_t length) {
        foundation::Bytes png = image;
        // Only the length is a lie: it is written high byte first, followed by a chunk type that
        // the decoder does not know.
        const foundation::Bytes head = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                                        std::uint8_t(length), 'b', 'r', 'E', 'k'};
        png.insert(png.begin() + 33, head.begin(), head.end());  // after the signature and IHDR
        // Goes behind the 8 bytes of the new header, so the chunk has some data but far less than
        // it claims.
        png.insert(png.begin() + 33 + 8, 16, 0);
        return png;
    };
    // The rows are complete here and surplus zeros follow them, before the broken chunk is added.
    foundation::Bytes cutAfterRows = testsupport::withZerosAfterRows(image, 1u << 20, 4096);
    // Claims almost 2 GiB but brings two bytes.
    const foundation::Bytes past = {0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T', 0, 0};
    // The closing chunk has no data, so it takes 12 bytes: length, type and checksum.
    cutAfterRows.insert(cutAfterRows.end() - 12, past.begin(), past.end());  // before IEND

    // Where the false length stands decides the outcome: before the rows it makes the image
    // unreadable and 0 frames are expected, after the last row it is never reached and the image
    // decodes.
    const struct Case {
        const char* what;
        foundation::Bytes data;
        std::size_t frames;
    } cases[] = {
        {"300 zTXt chunks of 7.9 MB of zeros", testsupport::withPngChunks(image, "IDAT", repeated(text("zTXt", bytesOf(std::string("Comment\0\0", 9))), 300)), 1},
        {"300 compressed iTXt chunks", testsupport::withPngChunks(image, "IDAT", repeated(text("iTXt", bytesOf(std::string("XML\0\1\0\0\0", 8))), 300)), 1},
        {"an iCCP profile of 7.9 MB of zeros", testsupport::withPngChunks(image, "IDAT", {text("iCCP", bytesOf(std::string("icc\0\0", 5)))}), 1},
        {"animation chunks, 100 frames of 7.9 MB of zeros after the image",
         testsupport::withPngChunks(image, "IEND", repeated(text("fdAT", {0, 0, 0, 1}), 100)), 1},
        {"a suggested palette of 2 MiB", testsupport::withPngChunks(image, "IDAT", {{"sPLT", foundation::Bytes(2u << 20, 8)}}), 1},
        {"an unknown chunk running past the data's end", claiming(1u << 20), 0},
        {"an unknown chunk of 2 GiB", claiming(0x7FFFFFFF), 0},
        {"7.5 GiB of zeros after the row, in 64 KiB chunks", testsupport::withZerosAfterRows(makePng(1, 1, 1, 2, 3, 255), sevenAndAHalfGiB), 1},
        {"7.5 GiB of zeros after the row, in one chunk", testsupport::withZerosAfterRows(makePng(1, 1, 1, 2, 3, 255), sevenAndAHalfGiB, 8u << 20), 1},
        {"zeros after the rows of an interlaced image",
         testsupport::withZerosAfterRows(testsupport::makePngOf({.width = 3, .height = 3, .colourType = 0, .interlaced = true}, std::vector<std::uint16_t>(9, 77)), 1u << 30), 1},
        {"zeros after the rows, then a chunk running past the data's end", cutAfterRows, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shows that each bomb is small enough to pass as an ordinary download.
        EXPECT_LE(c.data.size(), 8u << 20);
        // Read before the source is made, so that the difference below covers this decoding alone.
        const std::uint64_t before = testsupport::inflatedBytes();
        ImageSource source(c.data);
        EXPECT_EQ(source.frameCount(), c.frames);
        // The largest image here has 16 rows of one filter byte and 16 RGBA pixels, 1040 bytes.
        // Deflate expands at most about 1032 to 1, so the last 1 KiB piece can give a little over
        // 1 MiB; the final 64 KiB take up that excess of about 8 KiB.
        EXPECT_LE(testsupport::inflatedBytes() - before, 16 * (1 + 16 * 4) + (1u << 20) + (64u << 10));
        if (c.frames == 1) {
            const ImageRef decoded = source.imageAtIndex(0);
            // Each image has a single colour, so equal first and last pixels show that the last
            // row was decoded too.
            EXPECT_EQ(decoded->pixelColor(0, 0), decoded->pixelColor(decoded->pixelWidth() - 1, decoded->pixelHeight() - 1));
        }
    }
}

TEST(ImageData, LargeFramesWithinTheBudgetAreDecodedAndClippedToTheScreen) {
    // The frames reach far beyond the 3 x 2 screen, yet the image keeps the screen's size.
    ImageSource source(makeOneColourGif(3, 2, 2000, 2000, 2));
    ASSERT_EQ(source.frameCount(), 2u);
    const ImageRef second = source.imageAtIndex(1);
    EXPECT_EQ(second->size(), (Size{3, 2}));
    // The last pixel of the screen, so the visible part was filled to its corner.
    EXPECT_EQ(second->pixelColor(2, 1), Color::rgba(1, 0, 0, 1));
}

TEST(ImageData, CutOrDamagedDataNeverCrashesTheDecoder) {
    // Small files, as each byte position is tried with one cut and three kinds of damage.
    for (const auto& valid : {makePng(3, 2, 1, 2, 3, 255), makeGif({5, 5})}) {
        for (std::size_t n = 0; n < valid.size(); ++n) {
            // Keeps the first n bytes, from none at all up to all but the last.
            ImageSource cut(foundation::Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)));
            // Being cut does not have to mean refusal: frames may be reported, but then the first
            // must be there.
            if (cut.frameCount() > 0) {
                EXPECT_TRUE(cut.imageAtIndex(0));
            }
            // Flips the lowest bit, the highest bit or all eight, to cover small and large errors
            // in sizes, lengths and codes.
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                // A fresh copy each time, so that the damage does not add up.
                foundation::Bytes damaged = valid;
                damaged[n] ^= flip;
                ImageSource source(damaged);
                // Whatever number of frames a damaged file ends up with, each of them must give an
                // image.
                for (std::size_t i = 0; i < source.frameCount(); ++i) EXPECT_TRUE(source.imageAtIndex(i));
            }
        }
    }
}

TEST(ImageData, AnimatedAndFilledImages) {
    ImageSource source(makeGif({10, 10}));
    // The duration is for the whole sequence, not for each frame.
    auto animated = Image::animated({source.imageAtIndex(0), source.imageAtIndex(1)}, 0.2);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), 2u);
    EXPECT_DOUBLE_EQ(animated->duration(), 0.2);
    EXPECT_EQ(animated->size(), (Size{4, 2}));
    // Without frames there is no animation, so the result is null.
    EXPECT_FALSE(Image::animated({}, 1));

    auto fill = Image::filled(Color::rgba(1, 0.5, 0, 0.5), Size{1, 1});
    EXPECT_EQ(fill->size(), (Size{1, 1}));
    EXPECT_EQ(fill->scale(), 1);
    Color c = fill->pixelColor(0, 0);
    // One half is not a multiple of 1/255: the nearest 8-bit values are about 0.498 and 0.502,
    // hence the tolerance.
    EXPECT_NEAR(c.green, 0.5, 0.01);
    EXPECT_NEAR(c.alpha, 0.5, 0.01);
}

TEST_F(ImageBundle, NamedImagesFromTheBundleAndSubBundles) {
    auto arrow = Image::named("arrow", bundle_);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->size(), (Size{20, 10}));
    EXPECT_EQ(arrow->scale(), 2);
    EXPECT_EQ(arrow->label(), "arrow");

    auto logo = Image::named("logo", bundle_);  // only a 1x file
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->size(), (Size{30, 10}));

    // The name may lead into a sub-bundle; the label keeps only the last part of the path.
    auto help = Image::named("QXSDK.bundle/HelpBtn_stop", bundle_);
    ASSERT_TRUE(help);
    EXPECT_EQ(help->size(), (Size{60, 60}));
    EXPECT_EQ(help->label(), "HelpBtn_stop");

    // The extension may be given, and without one a GIF is found as well as a PNG.
    EXPECT_TRUE(Image::named("logo.png", bundle_));
    EXPECT_TRUE(Image::named("spin", bundle_));
    EXPECT_TRUE(Image::withContentsOfFile((dir_ / "arrow@2x.png").string()));

    // All of these give null alike: a name that doesn't exist, a file that cannot be decoded, a
    // path that climbs out of the bundle and an absolute one.
    for (const char* missing : {"nothing", "broken", "../etc/passwd", "/etc/hosts", ""})
        EXPECT_FALSE(Image::named(missing, bundle_)) << missing;
}
