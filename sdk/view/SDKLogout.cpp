/*
 * Runs the three logout steps in a fixed order, recording the logged-out state only after the
 * notice call returns.
 */
#include "sdk/view/SDKLogout.h"

#include "platform/ui/Application.h"
#include "sdk/NetWoring/KVLonginAPI.h"
#include "sdk/NetWoring/Model/ShareVale.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"

void logOutOfSDK() {
    hideFirstHelper(ui::Application::shared().keyWindow());
    LonginOutSendToService();
    ShareVale::sharedInstance()->setLoginStyle(LoginStyleLoggedOut);
}
