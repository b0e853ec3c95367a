// Colours from packed hexadecimal integers. Only the low 32 bits are looked
// at; the divisions are made in single precision and widened to double.
#pragma once

#include <cstdint>

#include "platform/ui/Color.h"

// 0xAARRGGBB: red bits 16-23, green 8-15, blue 0-7, alpha bits 24-31; an
// alpha byte of 0 means opaque (so plain 0xRRGGBB values are opaque).
ui::Color fromHexValue(std::uint64_t value);
// 0xRRGGBB with the given alpha (bits 24-31 are ignored).
ui::Color fromHexValue(std::uint64_t value, double alpha);
// 0xRGB, one hex digit per component (/ 15), opaque.
ui::Color fromShortHexValue(std::uint64_t value);
ui::Color fromShortHexValue(std::uint64_t value, double alpha);
