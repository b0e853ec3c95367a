// A one-line text field with placeholder, secure entry, the keyboard focus
// (first responder) and a delegate asked about beginning, every change and the
// return key.
//
// Typing goes through insertText: each character is offered to the delegate's
// shouldChangeCharacters (range at the end of the text, in UTF-16 units) and
// is added unless the delegate refuses. The return key offers "\n" the same
// way (a one-line field never inserts it) and then asks shouldReturn.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui {

class TextField;

// A range of UTF-16 code units, as the phone counts text.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// Number of UTF-16 code units of a UTF-8 text.
std::size_t utf16Length(const std::string& text);

// Every operation is optional: nothing means the delegate does not answer it.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual std::optional<bool> textFieldShouldBeginEditing(TextField&) { return std::nullopt; }
    virtual std::optional<bool> textFieldShouldChangeCharacters(TextField&, TextRange, const std::string&) {
        return std::nullopt;
    }
    virtual std::optional<bool> textFieldShouldReturn(TextField&) { return std::nullopt; }
};

class TextField : public Control {
public:
    static std::shared_ptr<TextField> create(const Rect& frame = {});
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    // The text is never absent: setting nothing gives "".
    const std::string& text() const { return text_; }
    void setText(std::optional<std::string> text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder) { placeholder_ = std::move(placeholder); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }
    Font font() const { return font_; }
    void setFont(const Font& font) { font_ = font; }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }

    // The keyboard focus. Becoming first responder asks the delegate's
    // shouldBeginEditing and fails when it answers NO or the field is disabled.
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    bool isEditing() const { return isFirstResponder(); }

    // Keyboard input (see the header comment). Returns whether any text was added.
    bool insertText(const std::string& text);
    void pressReturn();

    // A tap makes the field first responder (a touch that ends outside it,
    // beyond the touch-up-inside margin, does not).
    void touchesEnded(const TouchSet& touches, const Event& event) override;

    std::string typeName() const override { return "TextField"; }
    std::string renderAttributes() const override;

private:
    std::string text_;
    std::optional<std::string> placeholder_;
    bool secure_ = false;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace ui
