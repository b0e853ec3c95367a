/*
 * Builds PNG and GIF files in memory, either through libpng and giflib or byte by byte where a
 * chosen layout or a huge decoded size is needed. The hand-made PNG data rests on one idea: raw
 * deflate runs that end on a byte boundary can be joined, and zlibAround then adds the header,
 * last block and checksum. Functions that change an existing PNG split it with pngChunks, edit the
 * list and write it again with pngOfChunks, which computes fresh lengths and checksums. The
 * hand-made GIF builds a single compressed frame and repeats it.
 */
#include "tests/support/TestImages.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace testsupport {

foundation::Bytes makePng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    // The struct must be zero apart from the fields set here: libpng's simplified API expects a
    // null opaque pointer and reads the remaining fields as options.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The second call writes into a buffer
    // of that size and sets size to the bytes really written, which is why out is resized
    // afterwards. A row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    foundation::Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

namespace {

// The write callback of giflib. UserData is the Bytes passed to EGifOpen, and the returned count
// must equal length, since giflib takes a smaller one as a failed write.
int appendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<foundation::Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

// Frames alternate between colour 0 (red) and colour 1 (blue) by their index, so neighbouring
// frames can be told apart. An empty delays gives a file with a screen but no frames.
foundation::Bytes makeGif(const std::vector<int>& delays) {
    foundation::Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(gif, 4, 2, 1, 0, map);
    for (std::size_t i = 0; i < delays.size(); ++i) {
        // A delay of 0 still gets a control block; only negative values leave it out. The block
        // has to come before the image descriptor, because it applies to the image that follows
        // it.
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
    // Closing writes the trailer byte, so out is a complete file only from here on. The colour map
    // is freed separately because giflib took its own copy for the screen descriptor.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

namespace {

// GIF stores its 16-bit numbers low byte first. Bits above the sixteenth are dropped, so a size
// over 65535 would wrap.
void putLittle16(foundation::Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// LZW codes, least significant bit first, cut into data sub-blocks.
class CodeWriter {
public:
    // Fewer than 8 bits stay behind after each call, so a 12-bit code never needs more than 19
    // bits of bits_. For example, codes 4, 0 and 6 of 3 bits each make 0x184: the byte 0x84 goes
    // out and a single 1 bit waits for the next code.
    void put(unsigned code, int width) {
        bits_ |= static_cast<std::uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Pads the last partial byte with zero bits, then writes sub-blocks that each start with their
    // length, at most 255. 300 bytes become 255 and 45, and the zero length after them ends the
    // image data.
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
    // Limit is the number of codes that 12 bits can hold, the widest that GIF allows. A table
    // filled up to code 4095 holds strings of up to 4091 pixels, so one pass from clear to clear
    // covers 1 + 2 + ... + 4091 = 8370186 pixels.
    constexpr unsigned Clear = 4, End = 5, First = 6, Limit = 4096;
    out.push_back(2);
    CodeWriter codes;
    int width = 3;
    unsigned next = First;
    std::uint64_t longest = 1;  // the longest string the table holds
    codes.put(Clear, width);
    while (pixels > 0) {
        // Takes the longest string known, or what is left at the end. For 8 pixels the lengths are
        // 1, 2, 3, 2 and the codes 0, 6, 7, 6, the last one 4 bits wide. With 0 pixels the loop is
        // skipped and just the clear and end codes are written.
        const std::uint64_t length = std::min(longest, pixels);
        // A string of one pixel is the colour index 0 itself; the formula 4 + length would give 5
        // for it, which is the end code.
        codes.put(length == 1 ? 0u : static_cast<unsigned>(4 + length), width);
        pixels -= length;
        if (pixels == 0) break;
        if (next < Limit) {
            // The width grows when the string being added gets the first code that no longer fits,
            // such as code 8 at 3 bits. The decoder adds its entries one code later, so it has
            // just filled code 7 and widens at the same point. Changing this test would put the
            // two out of step.
            if (next == (1u << width) && width < 12) ++width;
            ++next;
            ++longest;
        } else {
            // The table is full, so the clear code goes out at the current 12 bits, and only then
            // does the width fall back to 3. The decoder switches after reading it, so the order
            // matters.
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

// The frame is compressed once and its bytes are repeated, so the cost of many frames is just the
// copying. Frames sit at the top left corner of the screen, and nothing here checks that they fit
// in it.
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
    // No local colour table and no interlacing, so the pixels use the two global colours and run
    // from top to bottom.
    frame.push_back(0);
    appendOneColourPixels(frame, static_cast<std::uint64_t>(frameWidth) * static_cast<std::uint64_t>(frameHeight));
    out.reserve(out.size() + frame.size() * static_cast<std::size_t>(frames) + 1);
    for (int i = 0; i < frames; ++i) out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(0x3B);
    return out;
}

// ---- PNG chunks and compressed streams -----------------------------------

namespace {

void putBig32(foundation::Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads four bytes, so the caller must know they exist. The widening to 32 bits before the shifts
// keeps a high first byte from running into the sign bit of an int.
std::uint32_t big32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Raw deflate blocks of `length` bytes at `data`, none of them last, ending
// on a byte boundary (an empty stored block) and referring to nothing before
// them: such runs can be put one after another in one stream.
foundation::Bytes rawBlocks(const std::uint8_t* data, std::size_t length) {
    // Negative window bits ask zlib for bare deflate data without header or checksum, which
    // zlibAround supplies later for the joined blocks.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("rawBlocks: deflateInit2");
    foundation::Bytes out;
    std::vector<std::uint8_t> buffer(1 << 16);
    stream.next_in = const_cast<Bytef*>(data);
    // The length is narrowed to zlib's 32-bit counter, so one call can take less than 4 GiB.
    // zlibWithZeros stays far below this for its zeros by working in pieces.
    stream.avail_in = static_cast<uInt>(length);
    // A completely filled buffer may mean that more output is pending, so the loop goes on until
    // deflate leaves room. The sync flush is what adds the empty stored block at the end, even
    // when length is 0.
    do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        deflate(&stream, Z_SYNC_FLUSH);
        out.insert(out.end(), buffer.begin(), buffer.end() - stream.avail_out);
    } while (stream.avail_out == 0);
    // The stream is deliberately never finished, so deflateEnd reports that it was freed early;
    // that result is of no interest here.
    deflateEnd(&stream);
    return out;
}

// A zlib stream around `blocks` (not last, byte-aligned): the header, the
// blocks, an empty last block and the checksum of what they inflate to.
foundation::Bytes zlibAround(const foundation::Bytes& blocks, uLong adler) {
    foundation::Bytes out = {0x78, 0xDA};
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.insert(out.end(), {0x03, 0x00});  // last block, fixed codes, end of block at once
    // The checksum is big-endian and must match the inflated bytes of the blocks, because inflate
    // compares it at the end of the stream.
    putBig32(out, static_cast<std::uint32_t>(adler));
    return out;
}

// The Adler-32 of `count` zero bytes: the byte sum stays 1, the sum of sums
// grows by one per byte.
uLong adlerOfZeros(std::uint64_t count) { return (static_cast<uLong>(count % 65521) << 16) | 1; }

// Deflate bits, least significant first; Huffman codes go most significant
// bit first.
class BitWriter {
public:
    // Sends the low bit first, while code() below sends the high bit first. For the value 2 in two
    // bits this gives 0, 1 and code() gives 1, 0, so mixing them up corrupts the stream.
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit((value >> i) & 1);
    }
    void code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) bit((code >> i) & 1);
    }
    // An empty stored block, which ends on a byte boundary.
    foundation::Bytes alignedBytes() {
        // Three zero bits announce a stored block that is not the last. Its length 0 and the
        // complement 0xFFFF must start on a byte boundary, so the rest of the byte is filled
        // first. Afterwards no partial byte is left in current_ and bytes_ holds the whole output.
        bits(0, 3);
        // On a boundary the padding must be left out: 8 - 0 would add a whole zero byte, which a
        // reader would take as part of the block length.
        if (count_ > 0) bits(0, 8 - count_);
        bits(0x0000, 16);
        bits(0xFFFF, 16);
        return bytes_;
    }

private:
    // count_ is the number of bits already placed in current_ and stays between 0 and 7 from one
    // call to the next.
    void bit(std::uint32_t b) {
        current_ |= static_cast<std::uint8_t>(b << count_);
        if (++count_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            count_ = 0;
        }
    }
    foundation::Bytes bytes_;
    std::uint8_t current_ = 0;
    int count_ = 0;
};

// The canonical Huffman codes of `lengths` (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::vector<std::uint32_t> count(16, 0), next(16, 0), codes(lengths.size(), 0);
    for (int length : lengths) ++count[static_cast<std::size_t>(length)];
    // Length 0 marks a symbol without a code. Counting those would shift the first code of every
    // longer length.
    count[0] = 0;
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits < 16; ++bits) {
        // The first code of a length follows the last code of the previous length, with a zero bit
        // appended. With 13 codes of 4 bits and 6 of 5 bits, the 4-bit codes are 0 to 12 and the
        // 5-bit ones start at (0 + 13) * 2 = 26 and end at 31, which uses up the code space.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    // Symbols of equal length get consecutive codes in symbol order. Lengths must be from 0 to 15,
    // as they index the 16-entry tables directly.
    for (std::size_t n = 0; n < lengths.size(); ++n)
        if (lengths[n] != 0) codes[n] = next[static_cast<std::size_t>(lengths[n])]++;
    return codes;
}

}  // namespace

foundation::Bytes pngOfChunks(const std::vector<PngChunk>& chunks) {
    foundation::Bytes out(pngSignature, pngSignature + 8);
    for (const auto& chunk : chunks) {
        putBig32(out, static_cast<std::uint32_t>(chunk.data.size()));
        // The checksum covers type and data but not the length field. The start is kept as an
        // index because the inserts may move the buffer. The type is copied as it stands, so it
        // has to be four bytes long for the layout to hold.
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        putBig32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
    }
    return out;
}

// Skips the 8 signature bytes without looking at them, and does not compare checksums. Input too
// short for a chunk gives an empty list.
std::vector<PngChunk> pngChunks(const foundation::Bytes& png) {
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = big32(&png[at]);
        // Besides its data a chunk takes 12 bytes: length, type and checksum. The loop condition
        // guarantees that the subtraction cannot wrap, and comparing this way avoids adding a
        // length from the file to the position.
        if (length > png.size() - at - 12) break;
        PngChunk chunk{std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                       foundation::Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                         png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))};
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

foundation::Bytes withPngChunks(const foundation::Bytes& png, const std::string& before,
                                const std::vector<PngChunk>& extra) {
    std::vector<PngChunk> chunks = pngChunks(png);
    // If no chunk has this type, find_if returns the end and the extra chunks are appended after
    // the last one.
    auto at = std::find_if(chunks.begin(), chunks.end(), [&](const PngChunk& c) { return c.type == before; });
    chunks.insert(at, extra.begin(), extra.end());
    return pngOfChunks(chunks);
}

foundation::Bytes zlibWithZeros(const foundation::Bytes& data, std::uint64_t zeros) {
    constexpr std::size_t Piece = std::size_t{1} << 20;
    const std::vector<std::uint8_t> nothing(Piece, 0);
    // The stream is data, then whole mebibytes, then the remainder. For 2.5 MiB of zeros the piece
    // is inserted twice and rest stands for 524288 bytes. When nothing remains, rest is an empty
    // block, which changes nothing in the output.
    foundation::Bytes blocks = rawBlocks(data.data(), data.size());
    const foundation::Bytes piece = rawBlocks(nothing.data(), Piece);
    blocks.reserve(blocks.size() + piece.size() * static_cast<std::size_t>(zeros / Piece + 1));
    for (std::uint64_t left = zeros / Piece; left > 0; --left) blocks.insert(blocks.end(), piece.begin(), piece.end());
    const foundation::Bytes rest = rawBlocks(nothing.data(), static_cast<std::size_t>(zeros % Piece));
    blocks.insert(blocks.end(), rest.begin(), rest.end());
    // The checksum is combined from the two parts, so the zeros are never walked through. For 3
    // zeros adlerOfZeros gives 0x00030001, and its upper half wraps to 0 again after 65521 of
    // them.
    const uLong adler = adler32_combine(adler32(1, data.data(), static_cast<uInt>(data.size())),
                                        adlerOfZeros(zeros), static_cast<z_off_t>(zeros));
    return zlibAround(blocks, adler);
}

foundation::Bytes zlibOfEmptyBlocks(std::size_t blocks, const foundation::Bytes& data) {
    // Code-length codes: 13 of 4 bits, 6 of 5 bits. Literal/length codes:
    // all 286, 226 of 8 bits and 60 of 9. Distance codes: all 30, 2 of 4
    // bits and 28 of 5. Each set is complete, so inflate builds every table
    // in full, and then the block ends at once.
    std::vector<int> lengthCodes(19);
    for (int n = 0; n < 19; ++n) lengthCodes[static_cast<std::size_t>(n)] = n < 13 ? 4 : 5;
    // Both sets of lengths are in one list because the block sends them as one sequence. The
    // literal codes are built from the first 286 alone, and the distance codes are not built at
    // all, since no block uses one.
    std::vector<int> lengths;
    for (int n = 0; n < 286; ++n) lengths.push_back(n < 226 ? 8 : 9);
    for (int n = 0; n < 30; ++n) lengths.push_back(n < 2 ? 4 : 5);
    const std::vector<std::uint32_t> lengthCode = canonicalCodes(lengthCodes);
    const std::vector<std::uint32_t> literalCode =
        canonicalCodes(std::vector<int>(lengths.begin(), lengths.begin() + 286));
    // The order in which deflate sends the lengths of the code-length codes. It is fixed by the
    // format, so a reader would assign the lengths to the wrong symbols under another order.
    static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitWriter out;
    // A block takes 17 header bits, 19 * 3 bits for the code-length codes, 316 * 4 bits for the
    // lengths and 9 bits for its end, 1347 in all. Blocks follow each other without alignment;
    // only the end of the run is brought to a byte boundary, so that data can be joined on.
    for (std::size_t b = 0; b < blocks; ++b) {
        out.bits(0, 1);   // not last
        out.bits(2, 2);   // dynamic Huffman codes
        out.bits(29, 5);  // 257 + 29 literal/length codes
        out.bits(29, 5);  // 1 + 29 distance codes
        out.bits(15, 4);  // 4 + 15 code-length codes
        for (int symbol : order) out.bits(static_cast<std::uint32_t>(lengthCodes[static_cast<std::size_t>(symbol)]), 3);
        for (int length : lengths) {
            // The length itself is the symbol to send. The values 4, 5, 8 and 9 are all below 13
            // and so take 4 bits each. The repeat symbols 16 to 18 have codes but are not used,
            // which keeps the block at full size.
            const auto l = static_cast<std::size_t>(length);
            out.code(lengthCode[l], lengthCodes[l]);
        }
        // Symbol 256 is the 31st of the 9-bit symbols, so its code is 452 + 30 = 482.
        out.code(literalCode[256], lengths[256]);  // end of block
    }
    foundation::Bytes raw = out.alignedBytes();
    const foundation::Bytes rest = rawBlocks(data.data(), data.size());
    raw.insert(raw.end(), rest.begin(), rest.end());
    return zlibAround(raw, adler32(1, data.data(), static_cast<uInt>(data.size())));
}

namespace {

// `chunks` with their IDAT chunks replaced by `zlib` cut into IDAT chunks of
// at most `idatLength` bytes.
foundation::Bytes withImageData(const std::vector<PngChunk>& chunks, const foundation::Bytes& zlib,
                                std::size_t idatLength) {
    std::vector<PngChunk> out;
    bool placed = false;
    for (const auto& chunk : chunks) {
        if (chunk.type != "IDAT") {
            out.push_back(chunk);
            continue;
        }
        // The new data goes where the first IDAT chunk stood and later ones are dropped. A list
        // without any IDAT chunk therefore comes out without the new data.
        if (placed) continue;
        placed = true;
        // With idatLength 65536, a stream of 150000 bytes becomes chunks of 65536, 65536 and 18928
        // bytes. idatLength must not be 0, or the loop would not advance.
        for (std::size_t at = 0; at < zlib.size(); at += idatLength) {
            const std::size_t n = std::min(idatLength, zlib.size() - at);
            out.push_back({"IDAT", foundation::Bytes(zlib.begin() + static_cast<std::ptrdiff_t>(at),
                                                     zlib.begin() + static_cast<std::ptrdiff_t>(at + n))});
        }
    }
    return pngOfChunks(out);
}

}  // namespace

foundation::Bytes withZerosAfterRows(const foundation::Bytes& png, std::uint64_t zeros, std::size_t idatLength) {
    const std::vector<PngChunk> chunks = pngChunks(png);
    foundation::Bytes compressed;
    // The IDAT chunks of a PNG hold one zlib stream cut at arbitrary places, so they have to be
    // joined before inflating.
    for (const auto& chunk : chunks)
        if (chunk.type == "IDAT") compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::runtime_error("withZerosAfterRows: inflateInit");
    foundation::Bytes rows;
    std::vector<std::uint8_t> buffer(1 << 16);
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    // Stops at the end of the stream or at any error. Truncated or absent data ends the loop as
    // well, because inflate returns Z_BUF_ERROR once it can make no progress. The inflated bytes
    // keep their filter bytes, so the rows decode as before.
    while (result == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        rows.insert(rows.end(), buffer.begin(), buffer.end() - stream.avail_out);
    }
    // The state is released before the result is checked, so the exception below does not leak it.
    inflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("withZerosAfterRows: damaged image data");
    return withImageData(chunks, zlibWithZeros(rows, zeros), idatLength);
}

namespace {

// A palette pixel counts as one channel, its index. Types not listed, among them 6, count as four.
int channelsOf(int colourType) {
    switch (colourType) {
        case 0: case 3: return 1;
        case 4: return 2;
        case 2: return 3;
        default: return 4;
    }
}

void appendToBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<foundation::Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// What libpng's writer is given: plain data, since its errors jump back to
// writePng over every frame in between.
struct PngWrite {
    // The pointers are borrowed from the locals of makePngOf, which must stay alive and unchanged
    // until writePng returns.
    const PngFormat* format;
    png_colorp palette;
    int paletteSize;
    png_bytep alphas;
    int alphaCount;
    png_color_16 transparent;
    bool hasTransparent;
    png_bytepp rows;
    foundation::Bytes* out;
};

bool writePng(png_structp png, png_infop info, const PngWrite* w) {
    // A libpng error in the calls below jumps back here with a non-zero value and the function
    // returns false. The jump skips destructors, so no object that owns memory may be created in
    // this function.
    if (setjmp(png_jmpbuf(png))) return false;
    const PngFormat* f = w->format;
    png_set_write_fn(png, w->out, appendToBytes, nullptr);
    // The header has to be set first, since libpng checks the palette against the colour type
    // stored in info.
    png_set_IHDR(png, info, static_cast<png_uint_32>(f->width), static_cast<png_uint_32>(f->height), f->bitDepth,
                 f->colourType, f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (w->paletteSize > 0) png_set_PLTE(png, info, w->palette, w->paletteSize);
    if (w->alphaCount > 0) png_set_tRNS(png, info, w->alphas, w->alphaCount, nullptr);
    if (w->hasTransparent) png_set_tRNS(png, info, nullptr, 0, &w->transparent);
    if (f->gamma != 0) png_set_gAMA(png, info, f->gamma);
    png_write_info(png, info);
    // The rows are passed at full size for interlaced images too; png_write_image picks out the
    // seven passes itself.
    png_write_image(png, w->rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

foundation::Bytes makePngOf(const PngFormat& format, const std::vector<std::uint16_t>& samples) {
    const int channels = channelsOf(format.colourType);
    const std::size_t perRow = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(channels);
    if (samples.size() != perRow * static_cast<std::size_t>(format.height)) return {};
    // Rows packed as PNG keeps them: samples of less than 8 bits share bytes,
    // most significant first; 16-bit samples are big-endian.
    const std::size_t rowBytes = (perRow * static_cast<std::size_t>(format.bitDepth) + 7) / 8;
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(format.height), std::vector<png_byte>(rowBytes, 0));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t i = 0; i < perRow; ++i) {
            const std::uint16_t v = samples[y * perRow + i];
            if (format.bitDepth == 16) {
                rows[y][2 * i] = static_cast<png_byte>(v >> 8);
                rows[y][2 * i + 1] = static_cast<png_byte>(v & 0xFF);
            } else if (format.bitDepth == 8) {
                rows[y][i] = static_cast<png_byte>(v);
            } else {
                const std::size_t bit = i * static_cast<std::size_t>(format.bitDepth);
                // For 2-bit samples the second one has bit 2 and is shifted left by 8 - 2 - 2 = 4,
                // so the value 3 sets 0x30. A value wider than the bit depth would spill into its
                // neighbours.
                rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - format.bitDepth - static_cast<int>(bit % 8)));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    std::vector<png_color> palette;
    // Takes whole RGB triples; one or two values left over at the end are ignored.
    for (std::size_t i = 0; i + 2 < format.palette.size(); i += 3)
        palette.push_back({format.palette[i], format.palette[i + 1], format.palette[i + 2]});
    std::vector<png_byte> alphas;
    png_color_16 transparent{};
    const bool indexed = format.colourType == 3;
    // For palette images transparent holds an alpha for each entry from the first on. For the
    // other types it names one sample that counts as transparent, and with fewer than three values
    // only the grey field is set.
    if (indexed) alphas.assign(format.transparent.begin(), format.transparent.end());
    if (!indexed && !format.transparent.empty()) {
        transparent.gray = format.transparent[0];
        if (format.transparent.size() >= 3) {
            transparent.red = format.transparent[0];
            transparent.green = format.transparent[1];
            transparent.blue = format.transparent[2];
        }
    }
    foundation::Bytes out;
    const PngWrite write{&format,      palette.data(), static_cast<int>(palette.size()),
                         alphas.data(), static_cast<int>(alphas.size()), transparent,
                         !indexed && !format.transparent.empty(), pointers.data(), &out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = png && info && writePng(png, info, &write);
    png_destroy_write_struct(&png, &info);
    // A failed write may have left part of a file in out, so an empty result is returned instead.
    return written ? out : foundation::Bytes{};
}

std::uint64_t pngRowsLength(const PngFormat& format) {
    const std::uint64_t bitsPerPixel =
        static_cast<std::uint64_t>(channelsOf(format.colourType)) * static_cast<std::uint64_t>(format.bitDepth);
    auto length = [&](std::uint64_t width, std::uint64_t height) {
        // A pass without columns has no rows in the data, so it must not count filter bytes
        // either.
        return width == 0 ? 0 : height * (1 + (width * bitsPerPixel + 7) / 8);
    };
    const auto w = static_cast<std::uint64_t>(format.width), h = static_cast<std::uint64_t>(format.height);
    if (!format.interlaced) return length(w, h);
    // Adam7: the first column and row of each pass, and its steps.
    static constexpr std::uint64_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr std::uint64_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Rounds up the number of steps that fit: at width 5 the third pass takes columns 0 and 4,
        // (5 + 3) / 4 = 2. The comparison first keeps the unsigned subtraction from wrapping when
        // the image ends before the pass starts.
        const std::uint64_t columns = w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
        const std::uint64_t rows = h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
        total += length(columns, rows);
    }
    return total;
}

// Writes the header fields as given, without asking libpng, so combinations that its writer
// rejects can be made too. The gamma of format is not written, unlike in makePngOf.
foundation::Bytes pngWithImageData(const PngFormat& format, const foundation::Bytes& zlib, std::size_t idatLength) {
    foundation::Bytes header;
    putBig32(header, static_cast<std::uint32_t>(format.width));
    putBig32(header, static_cast<std::uint32_t>(format.height));
    header.insert(header.end(), {static_cast<std::uint8_t>(format.bitDepth), static_cast<std::uint8_t>(format.colourType),
                                 0, 0, static_cast<std::uint8_t>(format.interlaced ? 1 : 0)});
    std::vector<PngChunk> chunks = {{"IHDR", header}};
    if (!format.palette.empty()) chunks.push_back({"PLTE", format.palette});
    if (!format.transparent.empty()) {
        foundation::Bytes trns;
        for (std::uint16_t v : format.transparent) {
            // Palette alphas take one byte each. Grey and RGB samples take two bytes, high byte
            // first, whatever the bit depth, so an RGB colour makes 6 bytes.
            if (format.colourType == 3) {
                trns.push_back(static_cast<std::uint8_t>(v));
            } else {
                trns.push_back(static_cast<std::uint8_t>(v >> 8));
                trns.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
        }
        chunks.push_back({"tRNS", trns});
    }
    // An empty placeholder that marks the place after the palette and transparency; withImageData
    // replaces it with the real chunks.
    chunks.push_back({"IDAT", {}});
    chunks.push_back({"IEND", {}});
    return withImageData(chunks, zlib, idatLength);
}

}  // namespace testsupport
