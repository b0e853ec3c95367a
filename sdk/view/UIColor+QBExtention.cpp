/*
 * Splits packed integers into colour components, using eight bits each in the long form and four
 * in the short one.
 */
#include "sdk/view/UIColor+QBExtention.h"

namespace {

// One component: the bits of `mask` at `shift`, divided by `max` in single precision.
double component(std::uint64_t value, unsigned shift, std::uint64_t mask, float max) {
    return static_cast<double>(static_cast<float>((value >> shift) & mask) / max);
}

}  // namespace

ui::Color fromHexValue(std::uint64_t value) {
    const std::uint64_t alphaByte = (value >> 24) & 0xFF;
    // A zero alpha byte means opaque: 0xFF0000 is solid red, while 0x80FF0000 has alpha 128/255,
    // about 0.5. Full transparency needs the overload with an explicit alpha.
    const double alpha = alphaByte == 0 ? 1.0 : static_cast<double>(static_cast<float>(alphaByte) / 255.0f);
    return fromHexValue(value, alpha);
}

ui::Color fromHexValue(std::uint64_t value, double alpha) {
    return ui::Color::rgba(component(value, 16, 0xFF, 255.0f), component(value, 8, 0xFF, 255.0f),
                           component(value, 0, 0xFF, 255.0f), alpha);
}

ui::Color fromShortHexValue(std::uint64_t value) { return fromShortHexValue(value, 1.0); }

ui::Color fromShortHexValue(std::uint64_t value, double alpha) {
    // 0xF80 gives red 15/15, green 8/15 and blue 0; bits above the lowest twelve are ignored.
    return ui::Color::rgba(component(value, 8, 0xF, 15.0f), component(value, 4, 0xF, 15.0f),
                           component(value, 0, 0xF, 15.0f), alpha);
}
