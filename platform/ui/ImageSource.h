// An image source: the frames of PNG or GIF data and what the decoder reports
// of each frame, for code that builds animated images itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/ui/Image.h"

namespace ui {

class ImageSource {
public:
    // The decoding budget: the most memory a source takes on for the pixels
    // it decodes, 256 MiB, which also bounds the work of decoding. It counts
    // every frame kept (RGBA, the whole canvas each), the working canvas and
    // its saved copy, FrameOverheadBytes per frame, and every frame's own
    // pixels at four bytes each (a frame larger than the canvas is decoded
    // whole before it is clipped). That holds about nine frames of a full
    // screen at 3x (1242 x 2688), or thirty of a 750 x 1334 advert: more than
    // a launch advert of a few seconds needs. Data whose declared sizes, the
    // screen's and every frame's own, would need more is refused before
    // anything is decoded or allocated for it.
    static constexpr std::uint64_t MaximumDecodedBytes = 256ull << 20;
    // What keeping one frame costs besides its pixels (the frame's record here
    // and the decoder's, the image made from it), so that countless tiny
    // frames stay within the budget too.
    static constexpr std::uint64_t FrameOverheadBytes = 4096;

    // Which frames a source keeps: all, or only the first (for a still image
    // of animated data, which need not hold the others).
    enum class Frames { All, First };

    // A source over `data`; its frame count is 0 when the data is no PNG or
    // GIF image, cannot be decoded or would exceed MaximumDecodedBytes. The
    // data is decoded once, here; the images made from the frames share their
    // pixels with the source.
    //
    // Whatever the data holds, decoding it takes time in proportion to its
    // length and to the pixels it decodes (which the budget bounds): a PNG's
    // chunks other than the palette, its transparency and the gamma are
    // skipped without being inflated or kept, and reading stops once the last
    // row is in, so compressed data after the rows is never inflated.
    explicit ImageSource(const foundation::Bytes& data, Frames frames = Frames::All);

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
    void decodePng(const foundation::Bytes& data);
    void decodeGif(const foundation::Bytes& data, Frames kept);

    struct Frame {
        int width = 0;
        int height = 0;
        Image::Pixels rgba;
        FrameProperties properties;
    };
    std::vector<Frame> frames_;
};

}  // namespace ui
