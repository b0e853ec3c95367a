// The SDK's logout, as the facade's LoginOut and a helper page's reLoadLogin
// both run it: the key window's first floating helper is hidden, the logout
// notice goes to the server (its outcome is neither awaited nor reported) and
// the session store records the logged-out state. The saved user name and
// password stay, so that the next login form comes filled with them.
#pragma once

void logOutOfSDK();
