/*
 * Holds an optional text, measures it in the label's font and writes it quoted for the screen
 * rendering.
 */
#include "platform/ui/Label.h"

namespace ui {

std::shared_ptr<Label> Label::create(const Rect& frame) { return std::make_shared<Label>(frame); }

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::optional<std::string> text) { text_ = std::move(text); }

// An unset text is measured as an empty one.
Size Label::sizeThatFits(Size) const { return measureText(text_.value_or(""), font_); }

// An unset text adds nothing, while an empty one still shows as a pair of quotes.
std::string Label::renderAttributes() const { return text_ ? " " + quoteForRendering(*text_) : std::string(); }

std::string quoteForRendering(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Other bytes pass unchanged, so UTF-8 sequences stay intact.
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace ui
