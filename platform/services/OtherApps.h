// The road between this application and the other apps of the phone (the
// payment apps): a library opens the other app with a URL through the
// application's open-URL road, and the other app comes back with its answer
// through the application's return-URL road (the application delegate's
// open-URL callbacks), never by a direct call.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace services {

// Open the other app that handles the URL's scheme; false when no app on the
// phone takes it.
bool openOtherApp(const std::string& url);

// The other app `sourceApplication` returns to this application with `url`.
// As on the phone, the URL reaches the application only when its Info.plist
// declares the URL's scheme (schemes match without regard to case); the
// application then receives the URL text exactly as the other app wrote it, on
// a later turn of the main run loop (switching apps is never a nested call).
// False when the application declares no such scheme.
bool returnToApplication(const std::string& url, const std::string& sourceApplication);

// Whether two URL schemes are the same, as the phone matches schemes (without
// regard to case).
bool sameScheme(std::string_view a, std::string_view b);

// "name=value" pairs joined by "&", names and values percent-escaped (every
// byte outside letters, digits and "-._~").
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The pairs of a query or form body: split at "&" and the first "=", escapes
// undone ("+" stays "+"). A pair whose escapes are malformed is left out; a
// later pair of the same name replaces an earlier one.
std::map<std::string, std::string> formDecode(std::string_view text);

}  // namespace services
