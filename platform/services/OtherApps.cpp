/*
 * Passes URLs between this application and other apps, and writes and reads the name=value text
 * such URLs carry. Outgoing URLs go straight to ui::Application; incoming ones are checked against
 * the bundle's declared schemes and then delivered from the main run loop.
 */
#include "platform/services/OtherApps.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/ui/Application.h"

namespace services {

// The sizes are compared first because std::equal is given no end for b. The bytes are taken as
// unsigned char since std::tolower is undefined for the negative values a plain char can hold.
bool sameScheme(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool openOtherApp(const std::string& url) { return ui::Application::shared().openURL(url); }

bool returnToApplication(const std::string& url, const std::string& sourceApplication) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string_view scheme = std::string_view(url).substr(0, colon);
    const auto declared = foundation::Bundle::main()->urlSchemes();
    bool found = std::any_of(declared.begin(), declared.end(),
                             [&](const std::string& s) { return sameScheme(s, scheme); });
    if (!found) return false;
    foundation::RunLoop::main().post([url, sourceApplication] {
        ui::Application::shared().receiveOpenURL(url, sourceApplication);
    });
    return true;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += foundation::TextEncoding::percentEscapeUnreserved(name);
        out += '=';
        out += foundation::TextEncoding::percentEscapeUnreserved(value);
    }
    return out;
}

std::map<std::string, std::string> formDecode(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        // Without the npos case, npos + 1 would wrap to 0, text would stay as it is and the loop
        // would never end.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first "=" splits: "a=b=c" gives a the value "b=c", and a bare "a" gets an empty
        // value.
        auto eq = pair.find('=');
        auto name = foundation::TextEncoding::percentDecode(pair.substr(0, eq));
        auto value = foundation::TextEncoding::percentDecode(
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (name && value) out[*name] = *value;
    }
    return out;
}

}  // namespace services
