// An image view: shows one image (or an animated image's frames). Interaction
// is off by default.
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    // A view the size of `image` at the origin (zero size without an image).
    static std::shared_ptr<ImageView> create(ImageRef image = nullptr);
    static std::shared_ptr<ImageView> create(const Rect& frame);
    explicit ImageView(const Rect& frame = {});

    ImageRef image() const { return image_; }
    void setImage(ImageRef image) { image_ = std::move(image); }

    // The image's size (zero without one).
    Size sizeThatFits(Size size) const override;
    std::string typeName() const override { return "ImageView"; }
    std::string renderAttributes() const override;

private:
    ImageRef image_;
};

}  // namespace ui
