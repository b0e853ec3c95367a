// The customer-service screen: asks the SDK server for this application's
// service hotline and QQ number and shows them in two labels. A scene of the
// storyboard "PayShow", opened from the payment centre's menu; the back arrow
// returns there.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "sdk/NetWoring/Model/HelpQQAndTel.h"
#include "sdk/view/KVBASEVC.h"

class CallPhoneController : public KVBASEVC {
public:
    // The scene's identifier in the storyboard "PayShow".
    static constexpr const char* kSceneIdentifier = "CallPhoneController";

    static std::shared_ptr<CallPhoneController> create();
    // Registers the scene (the two labels with their first texts) in the
    // storyboard "PayShow" of the bundle at `bundlePath`.
    static void registerScene(const std::string& bundlePath);

    // Back arrow, the bar's title button, then the contacts request.
    void viewDidLoad() override;
    // Asks for the contacts: both numbers present fill the labels
    // ("客户热线:%@", "客户QQ:%@"); otherwise the labels keep their texts. A
    // failure shows its message as the shared notice.
    void setContent();
    // The bar's title: a button (no interaction) "联系客户" with its image.
    void setnavBar();

    std::shared_ptr<ui::Label> telLable() const { return telLable_.lock(); }
    void setTelLable(const std::shared_ptr<ui::Label>& l) { telLable_ = l; }
    std::shared_ptr<ui::Label> qqLabel() const { return qqLabel_.lock(); }
    void setQqLabel(const std::shared_ptr<ui::Label>& l) { qqLabel_ = l; }

private:
    void onServiceContactsLoaded(const std::shared_ptr<HelpQQAndTel>& contacts);

    std::weak_ptr<ui::Label> telLable_;
    std::weak_ptr<ui::Label> qqLabel_;
};
