/*
 * Registers the SDK's scenes and nibs once per bundle path, which a static set remembers for the
 * life of the process.
 */
#include "sdk/view/KVViewSetUp.h"

#include <set>
#include <string>

#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/DefaultView.h"
#include "sdk/view/KVAlterLoginVC.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/UserHtmlVC.h"

void KVViewSetUp() {
    static std::set<std::string> done;
    const std::string bundlePath = getBundlePath();
    // The second member is false for a path already in the set.
    if (!done.insert(bundlePath).second) return;
    KVAlterLoginVC::registerScene(bundlePath);
    UserHtmlVC::registerScene(bundlePath);
    KVHelper::registerNib(bundlePath);
    DefaultView::registerNib(bundlePath);
}
