/*
 * Runs a one-line text field: gaining and losing the keyboard focus, typing, the return key and
 * the text shown in a rendering. The application holds the focus, so the field compares itself
 * with the application's first responder instead of keeping a flag. A tap leads to
 * becomeFirstResponder, which asks the delegate and then the current holder before taking over.
 * Delegate and event handlers run in the middle of these methods, so the methods that call them
 * hold a strong reference to the field.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Application.h"

namespace ui {

std::size_t utf16Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // A lead byte of 0xF0 or more starts a character outside the basic plane, which takes a
        // surrogate pair: "é" (C3 A9) counts 1, an emoji (F0 ...) counts 2.
        n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

namespace {
// Split UTF-8 text into characters (code points).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (unsigned char c : text) {
        // A continuation byte with nothing before it becomes an entry of its own, so no byte is
        // lost.
        if ((c & 0xC0) == 0x80 && !out.empty()) out.back() += static_cast<char>(c);
        else out.emplace_back(1, static_cast<char>(c));
    }
    return out;
}
}  // namespace

std::shared_ptr<TextField> TextField::create(const Rect& frame) { return std::make_shared<TextField>(frame); }

TextField::TextField(const Rect& frame) : Control(frame) {}

TextField::~TextField() = default;

void TextField::setText(std::optional<std::string> text) { text_ = text.value_or(""); }

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::isFirstResponder() const { return Application::shared().firstResponder().get() == this; }

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock(); d && d->textFieldShouldBeginEditing(*this) == false) return false;
    // The current holder must let go first; if it refuses, the focus stays where it is.
    if (auto current = Application::shared().firstResponder()) {
        if (!current->resignFirstResponder()) return false;
    }
    Application::shared().setFirstResponder(keep);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = weak_from_this().lock();
    // Cleared before the event is sent, so handlers already see the field as not editing.
    Application::shared().setFirstResponder(nullptr);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

bool TextField::insertText(const std::string& text) {
    auto keep = weak_from_this().lock();
    bool added = false;
    for (const auto& ch : characters(text)) {
        // Measured anew for each character, since a handler may have changed the text: with "ab"
        // in the field the range is {2, 0}.
        TextRange range{utf16Length(text_), 0};
        // An unanswered question compares unequal to false and so counts as consent.
        if (auto d = delegate_.lock(); d && d->textFieldShouldChangeCharacters(*this, range, ch) == false) continue;
        text_ += ch;
        added = true;
        sendActionsForControlEvents(ControlEventEditingChanged);
    }
    return added;
}

void TextField::pressReturn() {
    auto keep = weak_from_this().lock();
    // A one-line field never takes the line break, whatever the answer.
    if (auto d = delegate_.lock()) d->textFieldShouldChangeCharacters(*this, TextRange{utf16Length(text_), 0}, "\n");
    if (auto d = delegate_.lock()) d->textFieldShouldReturn(*this);
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    // Tracking and position are read before the base class handles the touch, which may end the
    // tracking.
    bool wasTracking = isTracking();
    auto t = touches.anyObject();
    bool inside = t && isInsideForTracking(t->locationInView(this));
    Control::touchesEnded(touches, event);
    // Like touch-up-inside: a finger that slides off the field and lifts
    // elsewhere does not start editing.
    if (wasTracking && inside) becomeFirstResponder();
}

std::string TextField::renderAttributes() const {
    std::string out;
    if (!text_.empty()) {
        if (secure_) {
            std::string dots;
            for (std::size_t i = 0, n = characters(text_).size(); i < n; ++i) dots += "\u2022";
            out += " " + quoteForRendering(dots);
        } else {
            out += " " + quoteForRendering(text_);
        }
    } else if (placeholder_) {
        out += " placeholder=" + quoteForRendering(*placeholder_);
    }
    if (isFirstResponder()) out += " editing";
    return out + Control::renderAttributes();
}

}  // namespace ui
