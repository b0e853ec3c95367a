/*
 * Gives a screen its navigation bar contents and its way out. Loading the view puts the back arrow
 * on the bar, and each appearance makes a fresh label for setTitle to fill and show. A tap on the
 * arrow runs popAction, which clears the screen's items off the bar before it leaves. As a text
 * field's delegate and receiver of background touches, the screen also closes the keyboard.
 */
#include "sdk/view/KVBASEVC.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/UIView+Extension.h"

std::shared_ptr<KVBASEVC> KVBASEVC::create() { return std::make_shared<KVBASEVC>(); }

KVBASEVC::KVBASEVC() = default;

void KVBASEVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The new label starts without text, and the navigation item keeps the old one until setTitle
    // runs again.
    auto label = ui::Label::create(ui::Rect(0, 0, 80, 22));
    label->setFont(ui::Font::boldSystemFont(20));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::whiteColor());
    titlelable_ = label;
    updateViewConstraints();
    setAutomaticallyAdjustsScrollViewInsets(false);
}

void KVBASEVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    createLeftItem();
}

void KVBASEVC::hiddenNavBar(bool hidden) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(hidden, false);
}

void KVBASEVC::SetBarTitleViewWithTitle(std::optional<std::string> title, ui::ImageRef image) {
    auto titleView = ui::View::create(ui::Rect(0, 0, 120, 30));
    ui::Size barSize;
    if (auto nav = navigationController()) barSize = nav->navigationBar()->frame().size;
    titleView->setCenter(ui::Point{barSize.width / 2, barSize.height / 2});
    titleView->setBackgroundColor(ui::Color::clearColor());
    titleView->setTag(KVBarTitleViewTag);

    auto label = ui::Label::create(ui::Rect(25, 0, 95, 30));
    label->setText(std::move(title));
    label->setFont(ui::Font::boldSystemFont(20));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::whiteColor());
    titleView->addSubview(label);

    auto imageView = ui::ImageView::create(ui::Rect(0, 0, 20, 20));
    imageView->setImage(std::move(image));
    // The label's middle is at y 15, so the 20-point image comes to rest at y 5.
    setCenterY(*imageView, centerY(*label));
    titleView->addSubview(imageView);

    navigationItem().setTitleView(titleView);
}

void KVBASEVC::setTitle(std::optional<std::string> title) {
    if (titlelable_) titlelable_->setText(std::move(title));
    navigationItem().setTitleView(titlelable_);
}

void KVBASEVC::createLeftItem() {
    auto container = ui::View::create(ui::Rect(15, 0, 70, 30));
    container->setBackgroundColor(ui::Color::clearColor());
    auto back = ui::Button::create(ui::Rect(0, 7, 45, 16));
    back->setBackgroundImage(ui::Image::named(getImagePath("KVBSNAV_backArrow")), ui::ControlStateNormal);
    // Weakly: the button lives inside this screen's own navigation item.
    std::weak_ptr<KVBASEVC> weak = std::static_pointer_cast<KVBASEVC>(shared_from_this());
    back->addTarget(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->popAction();
    });
    container->addSubview(back);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(container));
}

void KVBASEVC::hiddenLeftBtn() {
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(ui::View::create(ui::Rect(0, 0, 0, 0))));
}

void KVBASEVC::popAction() {
    // Leaving the stack can drop the last other reference to this screen; this one keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    hiddenLeftBtn();
    auto nav = navigationController();
    if (!nav) return;
    if (auto titleView = nav->navigationBar()->viewWithTag(KVBarTitleViewTag)) titleView->removeFromSuperview();
    // The root of a stack cannot be popped, so with one screen left the whole controller is
    // dismissed instead.
    if (nav->viewControllers().size() == 1)
        nav->dismissViewController(true);
    else
        nav->popViewController(true);
}

std::optional<bool> KVBASEVC::textFieldShouldChangeCharacters(ui::TextField& textField, ui::TextRange,
                                                              const std::string& replacement) {
    // Only a replacement that is exactly one line break counts as the return key; pasted text with
    // a line break among other characters goes in unchanged.
    if (replacement == "\n") {
        textField.resignFirstResponder();
        return false;
    }
    return true;
}

std::optional<bool> KVBASEVC::textFieldShouldBeginEditing(ui::TextField&) { return true; }

void KVBASEVC::touchesBegan(const ui::TouchSet&, const ui::Event&) {
    // Asking for the view could load it, so a screen whose view is not loaded is left alone.
    if (isViewLoaded()) view()->endEditing(true);
}
