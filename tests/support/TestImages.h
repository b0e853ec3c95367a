// Images made in memory for tests and benchmarks: one-colour PNGs and GIFs
// whose frames carry chosen delays, PNGs of every layout, and hostile data
// (chunks and compressed streams that inflate far beyond their size).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace testsupport {

// A `width` x `height` PNG of one colour (RGBA); empty if libpng refuses.
foundation::Bytes makePng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a = 255);

// A 4 x 2 GIF whose frames are each one colour, with the given delays in
// hundredths of a second (a negative delay: no graphic control block).
foundation::Bytes makeGif(const std::vector<int>& delays);

// A GIF whose `screenWidth` x `screenHeight` screen carries `frames` frames of
// `frameWidth` x `frameHeight` pixels, all of the first colour. The pixel data
// is real LZW of that one colour, so it decodes to what it declares while
// staying under a thousandth of its pixel count: a 32768 x 32768 frame is
// 727 KB.
foundation::Bytes makeOneColourGif(int screenWidth, int screenHeight, int frameWidth, int frameHeight,
                                   int frames);

// ---- PNGs built chunk by chunk, for data that no encoder writes ----------

// One chunk of a PNG: its four-letter type and its data.
struct PngChunk {
    std::string type;
    foundation::Bytes data;
};

// The PNG signature followed by `chunks`, each with its length and checksum.
foundation::Bytes pngOfChunks(const std::vector<PngChunk>& chunks);
// The chunks of `png` in order; parsing stops at damage.
std::vector<PngChunk> pngChunks(const foundation::Bytes& png);
// `png` with `extra` put right before its first chunk of type `before`.
foundation::Bytes withPngChunks(const foundation::Bytes& png, const std::string& before,
                                const std::vector<PngChunk>& extra);

// A zlib stream of `data` followed by `zeros` zero bytes. The zeros are
// compressed a mebibyte at a time into blocks that refer to nothing before
// them, so one such piece is made once and repeated: 7.5 GiB of zeros take
// 7.6 MB and no time to make.
foundation::Bytes zlibWithZeros(const foundation::Bytes& data, std::uint64_t zeros);
// A zlib stream of `blocks` deflate blocks that inflate to nothing, each with
// the largest Huffman tables a block can declare (about 180 bytes apiece:
// the most inflating work per byte), followed by `data`.
foundation::Bytes zlibOfEmptyBlocks(std::size_t blocks, const foundation::Bytes& data);

// `png` with `zeros` bytes of compressed zeros after its last row: its image
// data inflated and compressed again with the zeros behind it (zlibWithZeros),
// in IDAT chunks of at most `idatLength` bytes.
foundation::Bytes withZerosAfterRows(const foundation::Bytes& png, std::uint64_t zeros,
                                     std::size_t idatLength = std::size_t{1} << 16);

// The layouts of PNG data the decoder meets, written by libpng.
struct PngFormat {
    int width = 1;
    int height = 1;
    int colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> palette = {};       // RGB triples (colour type 3)
    std::vector<std::uint16_t> transparent = {};  // tRNS: alphas of the palette entries, or the one grey or RGB sample
    double gamma = 0;                        // written as gAMA when not 0
};
// A PNG of `format` whose samples, row by row, are `samples` (channels per
// pixel as the colour type has them; values within the bit depth). Empty if
// libpng refuses.
foundation::Bytes makePngOf(const PngFormat& format, const std::vector<std::uint16_t>& samples);

// The length of the image data of a PNG of `format` before compression: a
// filter byte and the packed samples for each row (of each pass, interlaced).
std::uint64_t pngRowsLength(const PngFormat& format);
// A PNG of `format` (its palette and transparency included) whose image data
// is `zlib`, cut into IDAT chunks of at most `idatLength` bytes. With
// zlibWithZeros({}, pngRowsLength(format) + n) it is all zero samples
// (transparent black for RGBA) with n bytes of compressed zeros after its
// last row.
foundation::Bytes pngWithImageData(const PngFormat& format, const foundation::Bytes& zlib,
                                   std::size_t idatLength = std::size_t{1} << 16);

}  // namespace testsupport
