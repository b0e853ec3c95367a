/*
 * Registers URL handlers that take the place of a browser and of games, reporting each opened
 * address through say. The game schemes are read from the settings once, at registration, so a
 * later change of the list has no effect until installStandInApps runs again.
 */
#include "host/StandInApps.h"

#include "platform/ui/Application.h"
#include "sdk/NetWoring/QXSettings.h"

std::vector<std::string> installedGameSchemes() {
    std::vector<std::string> schemes;
    const std::string list = QXSettings::value("installedGameSchemes");
    std::size_t start = 0;
    // With the list " qq, ,wx" the pieces are " qq", " " and "wx", giving "qq" and "wx". The last
    // piece has no comma, so comma becomes the size 8 and start becomes 9, which ends the loop.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string scheme = list.substr(start, comma - start);
        const auto first = scheme.find_first_not_of(" \t");
        const auto last = scheme.find_last_not_of(" \t");
        if (first != std::string::npos) schemes.push_back(scheme.substr(first, last - first + 1));
        start = comma + 1;
    }
    return schemes;
}

void installStandInApps(std::function<void(const std::string& line)> say) {
    auto& app = ui::Application::shared();
    // say is captured by value because the handlers outlive this call. They return true even
    // without a say, so the address still counts as opened.
    auto browser = [say](const std::string& url) {
        if (say) say("browser: opened " + url);
        return true;
    };
    app.registerURLHandler("http", browser);
    app.registerURLHandler("https", browser);
    for (const auto& scheme : installedGameSchemes()) {
        app.registerURLHandler(scheme, [say, scheme](const std::string& url) {
            if (say) say("game " + scheme + ": opened " + url);
            return true;
        });
    }
}
