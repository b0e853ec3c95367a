// Advert images are downloaded from the advert server and read back from the
// image cache: any bytes give an image (still or animated, with frame delays)
// or none, within the decoder's memory budget.
#include <cstddef>
#include <cstdint>

#include "host/YLWebImage.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const foundation::Bytes bytes(data, data + size);
    {
        // One decode at a time, so that the memory limit of the fuzz run
        // (scripts/fuzz.sh) stands for the decoder's budget.
        const ui::ImageSource source(bytes);
        for (std::size_t i = 0; i < source.frameCount(); ++i) {
            if (YLWebImage::frameDurationAtIndex(i, source) < 0.011f) __builtin_trap();
            if (const ui::ImageRef frame = source.imageAtIndex(i, 2)) (void)frame->size();
        }
    }
    if (const ui::ImageRef image = YLWebImage::yl_imageWithData(bytes)) {
        if (image->size().width < 0 || image->size().height < 0) __builtin_trap();
    }
    (void)ui::Image::withData(bytes);
    return 0;
}
