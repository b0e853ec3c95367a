// The other apps a phone would have, standing in as URL handlers of the
// application: a browser for http and https addresses, which says which
// address it was asked to open, and the installed games, one URL scheme each,
// as the settings file lists them ("installedGameSchemes", comma-separated).
// Registered by the application's start.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The game schemes of the settings file, in order (blanks around each removed,
// empty entries skipped).
std::vector<std::string> installedGameSchemes();

// Registers the browser and the games. `say` tells the person what an app
// did (one line each).
void installStandInApps(std::function<void(const std::string& line)> say);
