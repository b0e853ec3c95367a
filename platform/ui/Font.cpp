/*
 * Measures text without a rasteriser by decoding UTF-8 and adding a fixed width per code point.
 */
#include "platform/ui/Font.h"

#include <cmath>

namespace ui {

double Font::lineHeight() const { return std::ceil(pointSize * 1.2); }

Size measureText(const std::string& text, const Font& font) {
    if (text.empty()) return {0, 0};
    double width = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        unsigned cp;
        std::size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; len = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; len = 4; }
        else { cp = 0xFFFD; len = 1; }
        // Stops at the end of the text, so a sequence cut short reads no further byte.
        for (std::size_t k = 1; k < len && i + k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += len;
        // An invalid lead byte became U+FFFD, so it counts full width. At 17 points, one Latin
        // letter and one CJK character give 8.5 + 17 = 25.5.
        width += cp < 0x1100 ? font.pointSize / 2 : font.pointSize;
    }
    return {width, font.lineHeight()};
}

}  // namespace ui
