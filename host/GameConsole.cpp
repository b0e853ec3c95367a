#include "host/GameConsole.h"

#include <memory>
#include <optional>
#include <sstream>

#include "platform/ui/Application.h"
#include "platform/ui/Console.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sdk/PaySDK/PayViewController.h"
#include "sdk/QXSDK.h"
#include "sdk/view/KVAlterLoginVC.h"

namespace {

using Say = std::function<void(const std::string&)>;
using Text = std::optional<std::string>;

std::string shown(const Text& text) { return text ? "\"" + *text + "\"" : "none"; }
// The money the game hears is the amount typed (or what the centre made of
// it): quoted short, as every answer quotes what was typed.
std::string shownMoney(const Text& money) { return money ? ui::Console::quoted(*money) : "none"; }

// The game's one role, as a game would keep it for its player.
constexpr const char* kRoleId = "1001";
constexpr const char* kRoleName = "玩家";
constexpr const char* kRoleLevel = "10";
constexpr const char* kZoneId = "1";
constexpr const char* kZoneName = "一区";

// Whether a text is an amount as a game gives one: decimal digits with an
// optional point and fraction ("6", "0.01"), above zero. Whether the payment
// centre can pay it exactly (to the fen, within its bound) is the centre's to
// say, as it says it to any game.
bool isAmount(const std::string& text) {
    const auto digits = [&](std::size_t& i) {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    std::size_t i = 0;
    if (!digits(i)) return false;
    if (i < text.size() && (text[i] != '.' || !digits(++i))) return false;
    return i == text.size() && text.find_first_of("123456789") != std::string::npos;
}

// Whether a payment centre is open in any window: presented (over the game,
// or under a login panel that is still up), with its own screens or one of
// the screens of its menu on top.
bool paymentCentreOpen() {
    for (const auto& window : ui::Application::shared().windows())
        for (auto shownOver = window->rootViewController(); shownOver;
             shownOver = shownOver->presentedViewController()) {
            auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shownOver);
            if (!nav) continue;
            for (const auto& screen : nav->viewControllers())
                if (std::dynamic_pointer_cast<PayViewController>(screen)) return true;
        }
    return false;
}

std::string pay(const std::string& rest, const Say& say) {
    // A person asks for a centre once; the game's own calls into the SDK open
    // one at each call, as the SDK does for any game.
    if (paymentCentreOpen())
        return "game pay: a payment centre is open already: pay there, or close it first (tap KVBSNAV_backArrow)";
    std::istringstream in(rest);
    std::string money;
    if (!(in >> money)) return "game pay needs an amount in yuan, e.g. game pay 6";
    if (!isAmount(money))
        return "game pay: " + ui::Console::quoted(money) +
               " is no amount: give yuan as digits with an optional fraction, above 0 (6, 0.01)";
    std::string product;
    std::getline(in >> std::ws, product);
    if (product.empty()) product = "元宝";
    QXSDK::loadToPayVCWithroleid(
        kRoleId, money, kZoneId, product, product + " x1", "console",
        [say](const Text& message, const Text& paid) {
            say("game: payment succeeded: " + shown(message) + ", money " + shownMoney(paid));
        },
        [say](const Text& message, long code, const Text& paid) {
            say("game: payment failed: code " + std::to_string(code) + ", " + shown(message) + ", money " +
                shownMoney(paid));
        });
    // Under a login panel that is up, the centre shows once the panel closes.
    return "ok: payment centre opened for " + ui::Console::shortened(money) + " yuan (" +
           ui::Console::shortened(product) + ")" +
           (KVAlterLoginVC::openPanel() ? ", under the login panel: it shows once the panel closes" : "");
}

std::string role(const Say& say) {
    QXSDK::SetUserInfoDataWithRoleId(kRoleId, kRoleName, kRoleLevel, kZoneId, kZoneName, std::string(),
                                     [say](long status) {
                                         say("game: role report status " + std::to_string(status));
                                     });
    return "ok: role reported";
}

std::string helper() {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return "no window to float the helper over";
    return QXSDK::loadHelperToView(window) ? "ok: helper floating" : "the helper could not be placed";
}

}  // namespace

void installGameCommands(std::function<void(const std::string& line)> say) {
    Say tell = say ? std::move(say) : Say([](const std::string&) {});
    ui::Console::addCommand(
        "game", "game pay MONEY [PRODUCT] | game role | game logout | game helper",
        [tell](const std::string& rest) -> std::string {
            const std::string word = rest.substr(0, rest.find(' '));
            const std::string args = word.size() < rest.size() ? rest.substr(word.size() + 1) : std::string();
            if (word == "pay") return pay(args, tell);
            if (word == "role") return role(tell);
            if (word == "logout") {
                QXSDK::LoginOut();
                return "ok: logged out";
            }
            if (word == "helper") return helper();
            return "game: pay MONEY [PRODUCT] | role | logout | helper";
        });
}
