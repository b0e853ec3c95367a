/*
 * Shows two contact lines and fills them from the server. The scene builder creates the labels
 * with bare captions and hands them to the controller, which holds them weakly, so the view tree
 * has to own them. Loading sets the bar title, then requests the contacts; a result goes to
 * onServiceContactsLoaded, an error to the shared notice.
 */
#include "sdk/PaySDK/CallPhoneController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "sdk/NetWoring/KVAlerterView.h"
#include "sdk/NetWoring/KVPayAPI.h"
#include "sdk/NetWoring/NSString+URLEncode.h"

namespace {

constexpr const char* kStoryboard = "PayShow";

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The scene: the hotline line over the QQ line, with the texts they show
// until the server answers.
ui::ViewRef buildScene(CallPhoneController& screen) {
    const ui::Rect b = ui::Screen::main().bounds();
    auto root = ui::View::create(b);
    root->setBackgroundColor(ui::Color::whiteColor());
    auto tel = ui::Label::create({20, 100, b.width() - 40, 30});
    tel->setText(std::string("客户热线:"));
    auto qq = ui::Label::create({20, 140, b.width() - 40, 30});
    qq->setText(std::string("客户QQ:"));
    for (const auto& label : {tel, qq}) {
        label->setFont(ui::Font::systemFont(16));
        root->addSubview(label);
    }
    // These setters keep only weak references, so the labels outlive this function because they
    // are subviews of the root.
    screen.setTelLable(tel);
    screen.setQqLabel(qq);
    return root;
}

}  // namespace

std::shared_ptr<CallPhoneController> CallPhoneController::create() { return std::make_shared<CallPhoneController>(); }

void CallPhoneController::registerScene(const std::string& bundlePath) {
    ui::Storyboard::registerControllerScene<CallPhoneController>(bundlePath, kStoryboard, kSceneIdentifier,
                                                                 buildScene);
}

void CallPhoneController::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    setnavBar();
    setContent();
}

void CallPhoneController::setnavBar() {
    auto title = ui::Button::create();
    title->setTitle(std::string("联系客户"), ui::ControlStateNormal);
    title->setImage(ui::Image::named(getImagePath("pay_contact_titleIcon")), ui::ControlStateNormal);
    title->setUserInteractionEnabled(false);
    title->sizeToFit();
    title->setFrame({0, 0, 100, 50});
    navigationItem().setTitleView(title);
}

void CallPhoneController::setContent() {
    // The success callback captures a strong pointer, which keeps the screen alive for as long as
    // the callback is held, even if the user has already left.
    auto self = std::static_pointer_cast<CallPhoneController>(shared_from_this());
    GetServiceQQAndPhonesuccess(
        [self](std::shared_ptr<HelpQQAndTel> contacts) { self->onServiceContactsLoaded(contacts); },
        [](const std::optional<std::string>& message) { KVAlerterView::sharedInstance()->showWithTitle(message); });
}

void CallPhoneController::onServiceContactsLoaded(const std::shared_ptr<HelpQQAndTel>& contacts) {
    // Both texts are required before either label changes: a hotline with an empty QQ number
    // leaves both captions as they were. The check also makes the dereferences below valid.
    if (!contacts || !hasText(contacts->TEL()) || !hasText(contacts->QQ())) return;
    if (auto tel = telLable()) tel->setText("客户热线:" + *contacts->TEL());
    if (auto qq = qqLabel()) qq->setText("客户QQ:" + *contacts->QQ());
}
