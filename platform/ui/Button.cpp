/*
 * Stores titles, colours and images per control state and resolves them through one shared lookup
 * with fallbacks. The size and the rendered text are both derived from the values current for the
 * button.
 */
#include "platform/ui/Button.h"

#include <algorithm>

namespace ui {

std::shared_ptr<Button> Button::create(const Rect& frame) { return std::make_shared<Button>(frame); }

Button::Button(const Rect& frame) : Control(frame), titleLabel_(Label::create()) {
    titleLabel_->setFont(Font::systemFont(15));
}

// T must be default-constructible and testable as a bool, as optionals and image references are.
// An empty stored value is passed over like a missing one, so with only a normal title "Play" the
// selected state also yields "Play". If nothing is found the result is empty.
template <typename T>
T Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    // The exact state first; then selected or highlighted alone; then normal.
    for (unsigned s : {state, state & ControlStateSelected, state & ControlStateHighlighted,
                       state & ControlStateDisabled, unsigned(ControlStateNormal)}) {
        auto it = values.find(s);
        if (it != values.end() && it->second) return it->second;
    }
    return T{};
}

void Button::setTitle(std::optional<std::string> title, unsigned state) { titles_[state] = std::move(title); }
std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }
void Button::setTitleColor(std::optional<Color> color, unsigned state) { titleColors_[state] = color; }
std::optional<Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }
void Button::setImage(ImageRef image, unsigned state) { images_[state] = std::move(image); }
ImageRef Button::imageForState(unsigned state) const { return lookup(images_, state); }
void Button::setBackgroundImage(ImageRef image, unsigned state) { backgroundImages_[state] = std::move(image); }
ImageRef Button::backgroundImageForState(unsigned state) const { return lookup(backgroundImages_, state); }

// The proposed size is ignored. Image and title widths add up and the taller height wins; the
// background image acts as a minimum. A 20x20 image with a 50x18 title gives 70x20, and a 60x40
// background raises that to 70x40.
Size Button::sizeThatFits(Size) const {
    Size content;
    if (auto image = currentImage()) content = image->size();
    if (auto title = currentTitle()) {
        Size t = measureText(*title, titleLabel_->font());
        content.width += t.width;
        content.height = std::max(content.height, t.height);
    }
    if (auto bg = currentBackgroundImage()) {
        content.width = std::max(content.width, bg->size().width);
        content.height = std::max(content.height, bg->size().height);
    }
    return content;
}

// Each part brings its own leading space and absent parts add nothing, so the pieces join without
// separators; the Control attributes come last.
std::string Button::renderAttributes() const {
    std::string out;
    if (auto title = currentTitle()) out += " " + quoteForRendering(*title);
    if (auto image = currentImage()) out += " image=" + image->label();
    if (auto bg = currentBackgroundImage()) out += " bgimage=" + bg->label();
    return out + Control::renderAttributes();
}

}  // namespace ui
