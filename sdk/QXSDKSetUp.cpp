/*
 * Runs the SDK's start-up registrations once per bundle path; a call with a path seen before
 * returns without doing anything.
 */
#include "sdk/QXSDKSetUp.h"

#include <set>
#include <string>

#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDK.h"
#include "sdk/view/KVViewSetUp.h"
#include "sdk/view/UserHtmlVC.h"

void QXSDKSetUp() {
    static std::set<std::string> done;
    const std::string bundlePath = getBundlePath();
    // The path is recorded before the registrations run.
    if (!done.insert(bundlePath).second) return;
    KVViewSetUp();
    PayViewController::registerStoryboard(bundlePath);
    UserHtmlVC::setReLoadLoginHandler([] { QXSDK::reLoadLogin(); });
}
