// The application: starts on its main bundle and home directory, registers
// what the start registers (the storyboard "Main", the other apps of the
// phone: the payment apps, a browser, the installed games; the console's
// "game" command, which plays the hosting game's calls of the SDK), launches with AppDelegate and runs the main run loop with the
// console attached to standard input and output until the console ends
// (`quit`, end of input, Ctrl-C or a termination signal).
//
//   qxportal [--bundle DIR] [--home DIR]
//
// --bundle  the application bundle (default: the source tree's resources/)
// --home    the application's home: user defaults, advert image cache
//           (default: qxportal/home in the user's data folder, $XDG_DATA_HOME
//           or ~/.local/share, where ./run keeps it too). A home folder of
//           another user, or one that others can write to, is refused.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "host/AppDelegate.h"
#include "host/GameConsole.h"
#include "host/StandInApps.h"
#include "host/ViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HomeDirectory.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/PaymentApps.h"
#include "platform/ui/Application.h"
#include "platform/ui/Console.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Signals end the console on the run loop, where it is safe to do so.
void watchSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
    foundation::RunLoop::main().addFd(signalPipe[0], foundation::FdRead, [](int fd, unsigned) {
        char buffer[64];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (ui::Console::isAttached()) ui::Console::interrupt();
        else foundation::RunLoop::main().quit();
    });
}

int usage(const char* program, int status) {
    (status ? std::cerr : std::cout) << "usage: " << program << " [--bundle DIR] [--home DIR]\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bundle = QX_RESOURCES_DIR;
    std::string home;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--bundle" || arg == "--home") && i + 1 < argc) {
            (arg == "--bundle" ? bundle : home) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            return usage(argv[0], 0);
        } else {
            std::cerr << argv[0] << ": unknown argument \"" << arg << "\"\n";
            return usage(argv[0], 2);
        }
    }
    if (!foundation::Bundle::withPath(bundle)) {
        std::cerr << argv[0] << ": no application bundle at " << bundle << "\n";
        return 1;
    }
    foundation::Bundle::setMainBundlePath(bundle);
    if (!home.empty()) foundation::HomeDirectory::setPath(home);
    if (auto reason = foundation::HomeDirectory::unsafeReason()) {
        std::cerr << argv[0] << ": " << *reason << "\n";
        return 1;
    }

    auto& loop = foundation::RunLoop::main();
    watchSignals();

    registerMainStoryboard();
    services::registerPaymentApps();
    installStandInApps([](const std::string& line) { ui::Console::print(line); });
    installGameCommands([](const std::string& line) { ui::Console::print(line); });
    if (!foundation::Keychain::isAvailable()) {
        std::cout << "note: no Secret Service answers; passwords are not stored in this session\n";
    }

    const bool launched = ui::Application::shared().launch(std::make_shared<AppDelegate>());
    if (!launched) return 1;

    ui::Console::Options console;
    console.onEnd = [&loop] { loop.quit(); };
    ui::Console::attach(STDIN_FILENO, std::cout, std::move(console));
    loop.run();
    ui::Console::detach();
    loop.runUntilIdle();
    return 0;
}
