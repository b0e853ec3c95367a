// Alert views: a title, a message, an optional cancel button (index 0) and
// other buttons (in order after it), a tag and a delegate. A shown alert is on
// screen above every window until it is dismissed; alerts shown later lie
// above earlier ones. The application keeps a shown alert alive.
//
// A button press tells the delegate clickedButtonAtIndex, then dismisses the
// alert as dismissWithClickedButtonIndex(index, true) does: the alert leaves
// the screen at once and didDismissWithButtonIndex follows on the main run
// loop after the dismissal animation (0.2 s), or at once when not animated.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int buttonIndex) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int buttonIndex) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    static constexpr double DismissDuration = 0.2;

    static std::shared_ptr<AlertView> create(std::optional<std::string> title,
                                             std::optional<std::string> message,
                                             const std::shared_ptr<AlertViewDelegate>& delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AlertViewDelegate>& d) { delegate_ = d; }

    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    // The cancel button's index (0), or -1 without one.
    int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    std::optional<std::string> buttonTitleAtIndex(int index) const;
    int addButtonWithTitle(const std::string& title);

    // Put the alert on screen (again, on top, when it is already shown).
    void show();
    bool isVisible() const { return visible_; }
    // A person pressing a button: false for an index that is no button or an
    // alert that is not shown.
    bool pressButton(int index);
    // Leave the screen as if the button at `index` had been pressed, without
    // telling clickedButtonAtIndex. Nothing when the alert is not shown.
    void dismissWithClickedButtonIndex(int index, bool animated);

    AlertView(std::optional<std::string> title, std::optional<std::string> message,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);

private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::vector<std::string> buttons_;
    bool hasCancel_ = false;
    int tag_ = 0;
    std::weak_ptr<AlertViewDelegate> delegate_;
    bool visible_ = false;
};

}  // namespace ui
