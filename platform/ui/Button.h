// A button: title, title colour, image and background image per control state,
// falling back to the normal state's value where a state has none.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace ui {

class Button : public Control {
public:
    static std::shared_ptr<Button> create(const Rect& frame = {});
    explicit Button(const Rect& frame = {});

    void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = ControlStateNormal);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setImage(ImageRef image, unsigned state = ControlStateNormal);
    ImageRef imageForState(unsigned state) const;
    void setBackgroundImage(ImageRef image, unsigned state = ControlStateNormal);
    ImageRef backgroundImageForState(unsigned state) const;

    // The values for the current state.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::optional<Color> currentTitleColor() const { return titleColorForState(state()); }
    ImageRef currentImage() const { return imageForState(state()); }
    ImageRef currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The label that holds the title's font (it is not part of the view tree).
    Label& titleLabel() { return *titleLabel_; }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouch_ = shows; }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImage_ = adjusts; }

    // The larger of the background image's size and the content's (image
    // width plus title width, the taller of image and title).
    Size sizeThatFits(Size size) const override;
    std::string typeName() const override { return "Button"; }
    std::string renderAttributes() const override;

private:
    template <typename T>
    static T lookup(const std::map<unsigned, T>& values, unsigned state);
    std::map<unsigned, std::optional<std::string>> titles_;
    std::map<unsigned, std::optional<Color>> titleColors_;
    std::map<unsigned, ImageRef> images_;
    std::map<unsigned, ImageRef> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    bool showsTouch_ = false;
    bool adjustsImage_ = true;
};

}  // namespace ui
