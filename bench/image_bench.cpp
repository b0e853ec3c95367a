// What image data from outside costs to decode: for each input (the bombs of
// earlier rounds, hostile PNG and GIF data, valid images at the decoding
// budget), all within the 8 MiB download limit, the processor time of a
// decode (the slowest of three) and the growth of the resident size at its
// peak, beside the floor of the memory it touches: making as much fresh
// memory resident (which on a virtual machine with costly page faults is most
// of a decode at the budget).
// The bound: every input decodes or is refused within 1 s. Then the advert
// path for an image at the budget: download, decode and cache at the first
// launch, the cached file read and decoded at the next; its peak must stay
// within the budget plus the download (and what the transfer holds).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/YLWebImage.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/ui/ImageSource.h"
#include "tests/support/ResidentGrowth.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestImages.h"

using foundation::Bytes;
using testsupport::PngChunk;
using testsupport::PngFormat;

namespace {

// The decoding thread's processor time: what a decode costs, whatever else
// the machine is doing meanwhile (wall time on a shared machine is not).
double now(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr double MiB = 1024.0 * 1024.0;

struct Input {
    std::string what;
    Bytes data;
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

PngChunk withZeros(const std::string& type, const std::string& head, std::uint64_t zeros) {
    PngChunk chunk{type, bytesOf(head)};
    const Bytes z = testsupport::zlibWithZeros({}, zeros);
    chunk.data.insert(chunk.data.end(), z.begin(), z.end());
    return chunk;
}

// A PNG of `format` whose samples are all zero, with `after` bytes of
// compressed zeros after its rows.
Bytes zeroPng(const PngFormat& format, std::uint64_t after = 0) {
    return testsupport::pngWithImageData(format, testsupport::zlibWithZeros({}, testsupport::pngRowsLength(format) + after));
}

// A GIF of one 1 x 1 frame with `blocks` full data blocks inside one
// extension before it, or inside the frame after its end code.
Bytes gifWithLongBlocks(std::size_t blocks, bool inTheFrame) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255};
    auto fill = [&] {
        for (std::size_t i = 0; i < blocks; ++i) {
            out.push_back(255);
            out.insert(out.end(), 255, 0xAB);
        }
    };
    if (!inTheFrame) {
        out.insert(out.end(), {0x21, 0xFE});  // a comment
        fill();
        out.push_back(0);
    }
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01});  // clear, 0, end
    if (inTheFrame) fill();
    out.insert(out.end(), {0, 0x3B});
    return out;
}

std::vector<Input> inputs() {
    std::vector<Input> in;
    const Bytes small = testsupport::makePng(16, 16, 0, 128, 255, 255);
    const std::uint64_t sevenAndAHalfGiB = std::uint64_t{15} << 29;
    const std::uint64_t text = 7'900'000;
    in.push_back({"PNG 16x16, 300 zTXt of 7.9 MB zeros",
                  testsupport::withPngChunks(small, "IDAT", std::vector<PngChunk>(300, withZeros("zTXt", std::string("c\0\0", 3), text)))});
    in.push_back({"PNG 16x16, 300 iTXt of 7.9 MB zeros",
                  testsupport::withPngChunks(small, "IDAT", std::vector<PngChunk>(300, withZeros("iTXt", std::string("c\0\1\0\0\0", 6), text)))});
    in.push_back({"PNG 16x16, 1000 iCCP of 7.9 MB zeros",
                  testsupport::withPngChunks(small, "IDAT", std::vector<PngChunk>(1000, withZeros("iCCP", std::string("p\0\0", 3), text)))});
    in.push_back({"PNG 16x16, 8 sPLT of 1 MiB", testsupport::withPngChunks(small, "IDAT", std::vector<PngChunk>(7, {"sPLT", Bytes(1u << 20, 8)}))});
    in.push_back({"PNG 16x16, 1000 APNG fdAT of 7.9 MB zeros after",
                  testsupport::withPngChunks(small, "IEND", std::vector<PngChunk>(1000, withZeros("fdAT", std::string("\0\0\0\1", 4), text)))});
    in.push_back({"PNG 1x1, 7.5 GiB zeros after the row, 64 KiB IDATs",
                  testsupport::withZerosAfterRows(testsupport::makePng(1, 1, 1, 2, 3), sevenAndAHalfGiB)});
    in.push_back({"PNG 1x1, 7.5 GiB zeros after the row, 1 KiB IDATs",
                  testsupport::withZerosAfterRows(testsupport::makePng(1, 1, 1, 2, 3), std::uint64_t{6} << 30, 1024)});
    in.push_back({"PNG 1x1, 7.5 GiB zeros after the row, one IDAT",
                  testsupport::withZerosAfterRows(testsupport::makePng(1, 1, 1, 2, 3), sevenAndAHalfGiB, 8u << 20)});
    in.push_back({"PNG 16x16, 45000 empty dynamic blocks before rows",
                  testsupport::pngWithImageData({.width = 16, .height = 16},
                                                testsupport::zlibOfEmptyBlocks(45000, Bytes(testsupport::pngRowsLength({.width = 16, .height = 16}), 0)))});
    in.push_back({"PNG 8192x8192 RGBA, rows at max ratio", zeroPng({.width = 8192, .height = 8192})});
    in.push_back({"PNG 8192x8192 RGBA, + 6 GiB zeros after", zeroPng({.width = 8192, .height = 8192}, std::uint64_t{6} << 30)});
    in.push_back({"PNG 8192x8192 RGBA, interlaced", zeroPng({.width = 8192, .height = 8192, .interlaced = true})});
    in.push_back({"PNG 8192x8192 RGBA 16-bit", zeroPng({.width = 8192, .height = 8192, .bitDepth = 16})});
    in.push_back({"PNG 8192x8192 RGBA 16-bit, interlaced", zeroPng({.width = 8192, .height = 8192, .bitDepth = 16, .interlaced = true})});
    in.push_back({"PNG 8192x8192 palette + tRNS",
                  zeroPng({.width = 8192, .height = 8192, .colourType = 3, .palette = {1, 2, 3}, .transparent = {128}})});
    in.push_back({"PNG 8192x8192 grey 1-bit, interlaced", zeroPng({.width = 8192, .height = 8192, .colourType = 0, .bitDepth = 1, .interlaced = true})});
    in.push_back({"PNG 8192x8193 (beyond the budget)", zeroPng({.width = 8192, .height = 8193})});
    in.push_back({"GIF 16x16, one 32768x32768 frame", testsupport::makeOneColourGif(16, 16, 32768, 32768, 1)});
    in.push_back({"GIF 1x1, 4 frames of 4000x4000", testsupport::makeOneColourGif(1, 1, 4000, 4000, 4)});
    in.push_back({"GIF 1024x1024, 30 full frames", testsupport::makeOneColourGif(1024, 1024, 1024, 1024, 30)});
    in.push_back({"GIF 1024x1024, 61 frames of 1x1", testsupport::makeOneColourGif(1024, 1024, 1, 1, 61)});
    in.push_back({"GIF 1x1, 65408 frames", testsupport::makeOneColourGif(1, 1, 1, 1, 65408)});
    in.push_back({"GIF 2048x2048, 8 MiB of frames (refused)", [] {
                      const Bytes frame = testsupport::makeOneColourGif(2048, 2048, 2048, 2048, 1);
                      return testsupport::makeOneColourGif(2048, 2048, 2048, 2048, static_cast<int>((8u << 20) / frame.size()));
                  }()});
    in.push_back({"GIF 1x1, 8 MiB comment extension", gifWithLongBlocks((8u << 20) / 256 - 1, false)});
    in.push_back({"GIF 1x1, 8 MiB of data after the end code", gifWithLongBlocks((8u << 20) / 256 - 1, true)});
    return in;
}

// The advert path for an image at the budget, from a loopback server.
void advertPath() {
    const auto home = std::filesystem::temp_directory_path() / ("image-bench-" + std::to_string(::getpid()));
    foundation::HomeDirectory::setPath(home.string());
    const std::string big = foundation::toString(zeroPng({.width = 8192, .height = 8192}));
    testsupport::TestHttpServer server;
    server.handle("/big.png", {.body = big});
    const auto url = net::URL::parse(server.url("/big.png"));
    auto measure = [&](const char* what, const std::function<ui::ImageRef()>& work) {
        testsupport::ResidentGrowth growth;
        const double start = now(CLOCK_MONOTONIC);
        ui::ImageRef image;
        std::thread([&] { image = work(); }).join();
        const double seconds = now(CLOCK_MONOTONIC) - start;
        std::printf("%-52s %7.3f s (wall)  peak +%7.1f MiB  (budget %.0f MiB, download %.2f MiB)  %s\n", what, seconds,
                    static_cast<double>(growth.peakBytes()) / MiB, static_cast<double>(ui::ImageSource::MaximumDecodedBytes) / MiB,
                    static_cast<double>(big.size()) / MiB, image ? "image" : "no image");
    };
    measure("advert path, download + decode + cache", [&] { return YLWebImage::downloadImageWithURL(url, true); });
    measure("advert path, cached file read + decode", [&] { return YLWebImage::getCacheImageWithURL(url); });
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

}  // namespace

// With an argument, only the inputs whose description holds it (and no
// advert path).
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    double slowest = 0;
    for (const auto& input : inputs()) {
        if (input.what.find(only) == std::string::npos) continue;
        double worst = 0;
        std::size_t frames = 0;
        for (int run = 0; run < 3; ++run) {
            const double start = now();
            frames = ui::ImageSource(input.data).frameCount();
            worst = std::max(worst, now() - start);
        }
        testsupport::ResidentGrowth growth;
        (void)ui::ImageSource(input.data).frameCount();
        const std::size_t peak = growth.peakBytes();
        // The floor: making as much fresh memory resident as the decode did,
        // which no decoder of these pixels avoids.
        const double floorStart = now();
        (void)std::vector<std::uint8_t>(peak, 0).size();
        const double floor = now() - floorStart;
        std::printf("%-52s %7.2f MB  %7.3f s  peak +%7.1f MiB  (floor %.3f s)  %zu frame(s)\n", input.what.c_str(),
                    static_cast<double>(input.data.size()) / 1e6, worst, static_cast<double>(peak) / MiB, floor, frames);
        slowest = std::max(slowest, worst);
    }
    std::printf("slowest decode: %.3f s of processor time (bound 1 s)\n", slowest);
    if (only.empty()) advertPath();
    return 0;
}
