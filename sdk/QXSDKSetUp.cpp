#include "sdk/QXSDKSetUp.h"

#include <set>
#include <string>

#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDK.h"
#include "sdk/view/DefaultView.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/UserHtmlVC.h"

namespace {

// The storyboard "UserShow": the login panel and the helper's pages.
void registerAccountResources(const std::string& bundlePath) {
    KVAlterLoginVC::registerScene(bundlePath);
    UserHtmlVC::registerScene(bundlePath);
}

// The floating helper and the empty-list placeholder.
void registerNibs(const std::string& bundlePath) {
    KVHelper::registerNib(bundlePath);
    DefaultView::registerNib(bundlePath);
}

// The payment centre's storyboard "PayShow" and its nibs.
void registerPaymentResources(const std::string& bundlePath) { PayViewController::registerStoryboard(bundlePath); }

}  // namespace

void QXSDKSetUp() {
    static std::set<std::string> done;
    const std::string bundlePath = getBundlePath();
    if (!done.insert(bundlePath).second) return;
    registerAccountResources(bundlePath);
    registerNibs(bundlePath);
    registerPaymentResources(bundlePath);
    UserHtmlVC::setReLoadLoginHandler([] { QXSDK::reLoadLogin(); });
}
