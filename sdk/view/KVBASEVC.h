// The base screen of the SDK: a back arrow at the left of the navigation bar
// that pops the screen (or closes the whole navigation controller at its
// root), an optional title view of a small image beside a title, a plain title
// label, and keyboard dismissal (the return key of a text field whose delegate
// is the screen, or a touch on the screen's background, closes the keyboard).
//
// Screens derive from it; their viewDidLoad and viewWillAppear call the
// base's first. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

// The tag of the title view that SetBarTitleViewWithTitle puts on the bar.
constexpr int KVBarTitleViewTag = 10001;

class KVBASEVC : public ui::ViewController, public ui::TextFieldDelegate, public ui::AlertViewDelegate {
public:
    static std::shared_ptr<KVBASEVC> create();
    KVBASEVC();

    // The label that setTitle shows; made anew on every appearance.
    const std::shared_ptr<ui::Label>& titlelable() const { return titlelable_; }
    void setTitlelable(std::shared_ptr<ui::Label> label) { titlelable_ = std::move(label); }

    // Replaces the title label with a new one (not placed anywhere), asks for
    // a constraint update and turns off the automatic scroll-view insets.
    void viewWillAppear(bool animated) override;
    // Builds the back item.
    void viewDidLoad() override;

    // Hides or shows the navigation controller's bar, without animation.
    void hiddenNavBar(bool hidden);
    // A 120 x 30 title view (tag 10001): the image at 0, 5, 20, 20 beside the
    // title at 25, 0, 95, 30 (bold 20, centred, white); it becomes the
    // navigation item's title view, centred on the bar.
    void SetBarTitleViewWithTitle(std::optional<std::string> title, ui::ImageRef image);
    // The title goes into titlelable, which becomes the navigation item's title
    // view; the title is not passed on to the controller or its item. Before
    // the first appearance there is no label, so the item gets no title view.
    void setTitle(std::optional<std::string> title) override;
    // The back item: a 70 x 30 clear container at 15, 0 holding a 45 x 16
    // button at 0, 7 with the image "KVBSNAV_backArrow" of the SDK bundle,
    // which calls popAction when tapped.
    void createLeftItem();
    // Replaces the left bar item by one whose custom view is an empty view of
    // zero size: the back arrow disappears.
    void hiddenLeftBtn();
    // The back arrow's action: the arrow disappears, the title view tagged
    // 10001 leaves the bar, then the navigation controller is dismissed when
    // this is its only screen, else the top screen is popped (both animated).
    virtual void popAction();

    // The return key ("\n") closes the keyboard and inserts nothing; any other
    // change is allowed.
    std::optional<bool> textFieldShouldChangeCharacters(ui::TextField& textField, ui::TextRange range,
                                                        const std::string& replacement) override;
    std::optional<bool> textFieldShouldBeginEditing(ui::TextField& textField) override;
    // A touch reaching the screen ends editing in its whole view; the touch is
    // not passed on.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    std::shared_ptr<ui::Label> titlelable_;
};
