// Small images made in memory for tests: one-colour PNGs and GIFs whose frames
// carry chosen delays.
#pragma once

#include <cstdint>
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

}  // namespace testsupport
