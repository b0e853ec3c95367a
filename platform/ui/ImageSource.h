// An image source: the frames of PNG or GIF data and what the decoder reports
// of each frame, for code that builds animated images itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/ui/Image.h"

namespace ui {

class ImageSource {
public:
    // The most decoded pixel memory (RGBA, all frames together) a source takes
    // on: 512 MiB, far above any picture the app shows. Data whose declared
    // size would need more is refused rather than allocated.
    static constexpr std::uint64_t MaximumDecodedBytes = 512ull << 20;

    // A source over `data`; its frame count is 0 when the data is no PNG or
    // GIF image, cannot be decoded or would exceed MaximumDecodedBytes.
    explicit ImageSource(const foundation::Bytes& data);

    std::size_t frameCount() const { return frames_.size(); }
    // The frame at `index` as an image at `scale` (the whole canvas, with the
    // earlier frames composed under it for a GIF); nothing out of range.
    ImageRef imageAtIndex(std::size_t index, double scale = 1) const;

    // What the decoder reports of a frame. For a GIF frame with a graphic
    // control block both delays are its delay in seconds (hundredths / 100);
    // frames without one, and PNG frames, report neither.
    struct FrameProperties {
        std::optional<double> delayTime;
        std::optional<double> unclampedDelayTime;
    };
    FrameProperties propertiesAtIndex(std::size_t index) const;

private:
    struct Frame {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
        FrameProperties properties;
    };
    std::vector<Frame> frames_;
};

}  // namespace ui
