#include "platform/ui/Console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Input.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

const char* kHelp =
    "show                        the screen\n"
    "tap TEXT                    tap what shows TEXT: a label, a button's title, a text field's text\n"
    "                            (a password field by its dots) or its placeholder while empty\n"
    "tap IMAGE                   tap what shows the image IMAGE (as the screen names it: image=IMAGE)\n"
    "tap X Y                     tap the screen point X,Y\n"
    "drag X1 Y1 X2 Y2 [X Y]...   drag along the points\n"
    "scroll X Y DX DY            scroll the scroll view under X,Y by DX,DY\n"
    "type TEXT                   type TEXT, spaces included, into the text field being edited\n"
    "clear                       erase the text of the text field being edited\n"
    "return                      the return key\n"
    "alert BUTTON                press a button of the topmost alert: its title, or its number from 0\n"
    "rotate ORIENTATION          portrait, upside-down, landscape-left, landscape-right, face-up, face-down\n"
    "wait SECONDS                let time pass (at most 600 seconds)\n"
    "help                        this list\n"
    "quit                        end the session\n";

struct AddedCommand {
    std::string name;
    std::string usage;
    Console::Handler handler;
};
std::vector<AddedCommand>& addedCommands() {
    static std::vector<AddedCommand> commands;
    return commands;
}

std::string helpText() {
    std::string text = kHelp;
    for (const auto& c : addedCommands()) text += c.usage + "\n";
    return text;
}

// Set while a session is ending, so that a `wait` under way stops.
bool endRequested = false;

bool parseNumbers(const std::string& text, std::vector<double>& out) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        try {
            std::size_t used = 0;
            double v = std::stod(word, &used);
            // "inf" and "nan" parse but are no place, button or time.
            if (used != word.size() || !std::isfinite(v)) return false;
            out.push_back(v);
        } catch (...) {
            return false;
        }
    }
    return true;
}

std::string described(const std::shared_ptr<View>& view) {
    return view ? "ok: " + view->typeName() + " " + describe(view->frame()) + "\n" : "nothing there\n";
}

std::string coveredByAlert() {
    return "covered by " + ScreenRenderer::renderAlert(*Application::shared().topAlert()) +
           ": the alert takes every touch (alert BUTTON presses one of its buttons)\n";
}

bool isAncestor(const View& ancestor, const View& view) {
    for (auto v = view.superview(); v; v = v->superview())
        if (v.get() == &ancestor) return true;
    return false;
}

// A tap on `target` as a finger would give it, at its centre: the answer says
// what took the touch when something else covers the target there.
std::string tapShown(const std::shared_ptr<View>& target) {
    if (Application::shared().topAlert()) return coveredByAlert();
    auto took = Input::tap(target);
    if (!took) return "nothing there\n";
    if (took == target || isAncestor(*target, *took)) return described(took);
    // The target takes no touches (a chosen pay way, a control switched
    // off): what lies under it took the tap.
    if (isAncestor(*took, *target))
        return "ok: " + ScreenRenderer::renderLine(*target) + " takes no touches; the tap went to " +
               ScreenRenderer::renderLine(*took) + "\n";
    std::string where;
    if (auto window = took->window()) where = " (in the window of level " + formatNumber(window->windowLevel()) + ")";
    return "covered by " + ScreenRenderer::renderLine(*took) + where + ": the tap went there, not to " +
           ScreenRenderer::renderLine(*target) + "\n";
}

// Erases the focused text field's text, as selecting all of it and deleting
// would: the delegate is asked about the change first.
std::string clearFocusedField() {
    auto field = std::dynamic_pointer_cast<TextField>(Application::shared().firstResponder());
    if (!field) return "no text field has the keyboard\n";
    if (field->text().empty()) return "ok\n";
    if (auto d = field->delegate();
        d && d->textFieldShouldChangeCharacters(*field, TextRange{0, utf16Length(field->text())}, "") == false)
        return "the text field keeps its text\n";
    field->setText(std::string());
    field->sendActionsForControlEvents(ControlEventEditingChanged);
    return "ok\n";
}

// What comes and goes on screen while a command runs, which the screen shown
// after it would miss: each alert as it comes up while time passes, and the
// text of each label that came up and is gone again (a toast), when it goes.
// A label that stays and changes its text (a spinner's caption) is not
// reported, nor a text still shown elsewhere (a page drawn again). One line
// each:
//   alert "注册成功"
//   shown "登录成功"
class ScreenWatch {
public:
    using Report = std::function<void(const std::string&)>;
    // Told of each alert reported.
    using AlertReported = std::function<void(const std::shared_ptr<AlertView>&)>;
    explicit ScreenWatch(Report report, AlertReported alertReported = {})
        : report_(std::move(report)), alertReported_(std::move(alertReported)) {
        for (const auto& alert : Application::shared().alerts()) alerts_.push_back(alert);
        for (const auto& [label, text] : visibleLabels()) {
            labelsAtStart_.insert(label);
            textsAtStart_.insert(text);
        }
    }

    // While time passes: alerts that came up are reported now.
    void check() {
        for (const auto& alert : Application::shared().alerts()) {
            if (seen(alert)) continue;
            alerts_.push_back(alert);
            for (const auto& text : {alert->title(), alert->message()})
                if (text) reportedTexts_.insert(*text);
            report_(ScreenRenderer::renderAlert(*alert));
            if (alertReported_) alertReported_(alert);
        }
        reportGone();
    }

    // At the end of the command: what came up and is gone already. (What is
    // still there is in the screen shown after the command.)
    void finish() {
        for (const auto& alert : Application::shared().alerts())
            if (!seen(alert)) alerts_.push_back(alert);
        reportGone();
    }

private:
    using Labels = std::vector<std::pair<std::weak_ptr<View>, std::string>>;

    bool seen(const std::shared_ptr<AlertView>& alert) const {
        for (const auto& a : alerts_)
            if (a.lock() == alert) return true;
        return false;
    }

    static void collect(const std::shared_ptr<View>& view, Labels& out) {
        if (view->isHidden() || view->alpha() < 0.01) return;
        if (auto label = std::dynamic_pointer_cast<Label>(view); label && label->text() && !label->text()->empty())
            out.emplace_back(view, *label->text());
        if (!view->rendersSubviews()) return;
        for (const auto& v : view->subviews()) collect(v, out);
    }

    static Labels visibleLabels() {
        Labels labels;
        for (const auto& w : Application::shared().visibleWindows()) collect(w, labels);
        return labels;
    }

    void reportGone() {
        std::set<std::weak_ptr<View>, std::owner_less<>> now;
        std::set<std::string> texts;
        for (const auto& alert : Application::shared().alerts())
            for (const auto& text : {alert->title(), alert->message()})
                if (text) texts.insert(*text);
        for (const auto& [label, text] : visibleLabels()) {
            now.insert(label);
            texts.insert(text);
            if (!labelsAtStart_.count(label)) cameUp_[label] = text;
        }
        for (auto it = cameUp_.begin(); it != cameUp_.end();) {
            if (now.count(it->first)) {
                ++it;
                continue;
            }
            const std::string& text = it->second;
            if (!texts.count(text) && !textsAtStart_.count(text) && !reportedTexts_.count(text)) {
                report_("shown " + quoteForRendering(text));
                reportedTexts_.insert(text);
            }
            it = cameUp_.erase(it);
        }
    }

    Report report_;
    AlertReported alertReported_;
    std::vector<std::weak_ptr<AlertView>> alerts_;
    std::set<std::weak_ptr<View>, std::owner_less<>> labelsAtStart_;
    std::set<std::string> textsAtStart_;
    // Labels that came up during the command and are on screen, with their
    // latest text.
    std::map<std::weak_ptr<View>, std::string, std::owner_less<>> cameUp_;
    // Texts already reported (an alert's, a toast's): each is reported once.
    std::set<std::string> reportedTexts_;
};

// The watch of the command under way, when it has one.
ScreenWatch* activeWatch = nullptr;

// Lets `seconds` pass on the main run loop, watching the screen meanwhile.
void letTimePass(double seconds) {
    auto& loop = foundation::RunLoop::main();
    if (!loop.isManualClock()) {
        loop.runUntil(
            [] {
                if (activeWatch) activeWatch->check();
                return endRequested;
            },
            seconds);
        return;
    }
    // A manual clock moves in steps of 0.1 s (longer ones for a long wait),
    // so that what comes and goes between them is seen.
    constexpr double kMostNanos = 4.0e18;  // far beyond any wait, well inside int64
    constexpr long long kStep = 100'000'000;
    constexpr long long kMostSteps = 1000;
    const long long total = std::llround(std::clamp(seconds * 1e9, 0.0, kMostNanos));
    const long long steps = std::clamp((total + kStep - 1) / kStep, 1LL, kMostSteps);
    const long long step = total / steps;
    for (long long i = 0; i < steps && !endRequested; ++i) {
        // The last step takes what the division left over.
        const long long nanos = i + 1 < steps ? step : total - step * (steps - 1);
        loop.advance(static_cast<double>(nanos) / 1e9);
        if (activeWatch) activeWatch->check();
    }
}

std::shared_ptr<ScrollView> scrollViewAt(Point p) {
    auto windows = Application::shared().visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto hit = (*it)->hitTest((*it)->layer().convertFromSuperlayer(p));
        for (auto v = hit; v; v = v->superview())
            if (auto s = std::dynamic_pointer_cast<ScrollView>(v)) return s;
        if (hit) return nullptr;
    }
    return nullptr;
}

}  // namespace

namespace {

std::string runCommand(const std::string& command, const std::string& rawRest);

}  // namespace

std::string Console::execute(const std::string& line) {
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n')) trimmed.pop_back();
    std::size_t start = trimmed.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    trimmed = trimmed.substr(start);
    std::size_t space = trimmed.find(' ');
    std::string command = trimmed.substr(0, space);
    // The rest as given: `type` keeps every space of it.
    std::string rest = space == std::string::npos ? "" : trimmed.substr(space + 1);
    if (activeWatch) return runCommand(command, rest);
    // Without a session, what came and went during the command comes first
    // in the answer.
    std::string events;
    ScreenWatch watch([&events](const std::string& event) { events += event + "\n"; });
    activeWatch = &watch;
    std::string answer = runCommand(command, rest);
    watch.finish();
    activeWatch = nullptr;
    return events + answer;
}

namespace {

std::string runCommand(const std::string& command, const std::string& rawRest) {
    std::string rest = rawRest;
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    rest.erase(0, std::min(rest.size(), rest.find_first_not_of(' ')));
    std::vector<double> numbers;
    bool numeric = parseNumbers(rest, numbers);

    if (command == "show") return ScreenRenderer::render();
    if (command == "help") return helpText();
    if (command == "quit") return "quit ends an attached console\n";
    if (command == "tap") {
        if (numeric && numbers.size() == 2) {
            if (Application::shared().topAlert()) return coveredByAlert();
            return described(Input::tap(Point{numbers[0], numbers[1]}));
        }
        if (rest.empty()) return "tap needs a text, an image name or a point\n";
        auto view = Input::findViewWithText(rest);
        if (!view) view = Input::findViewWithImage(rest);
        if (!view) return "no visible view shows " + Console::quoted(rest) + "\n";
        return tapShown(view);
    }
    if (command == "drag") {
        if (!numeric || numbers.size() < 4 || numbers.size() % 2) return "drag needs two or more points\n";
        std::vector<Point> path;
        for (std::size_t i = 0; i < numbers.size(); i += 2) path.push_back({numbers[i], numbers[i + 1]});
        return described(Input::drag(path));
    }
    if (command == "scroll") {
        if (!numeric || numbers.size() != 4) return "scroll needs X Y DX DY\n";
        auto scroll = scrollViewAt({numbers[0], numbers[1]});
        if (!scroll) return "no scroll view there\n";
        Input::scroll(scroll, {numbers[2], numbers[3]});
        return "ok: offset " + describe(scroll->contentOffset()) + "\n";
    }
    if (command == "type") return Input::type(rawRest) ? "ok\n" : "no text field has the keyboard\n";
    if (command == "clear") return clearFocusedField();
    if (command == "return") return Input::pressReturn() ? "ok\n" : "no text field has the keyboard\n";
    if (command == "alert") {
        if (!Application::shared().topAlert()) return "no alert on screen\n";
        bool pressed = false;
        if (numeric && numbers.size() == 1) {
            // Only a whole number within int range can name a button.
            double n = numbers[0];
            pressed = n == std::floor(n) && n >= 0 && n <= std::numeric_limits<int>::max() &&
                      Input::pressAlertButton(static_cast<int>(n));
        } else {
            pressed = Input::pressAlertButton(rest);
        }
        return pressed ? "ok\n" : "the alert has no such button\n";
    }
    if (command == "rotate") {
        using O = foundation::DeviceOrientation;
        static const std::vector<std::pair<std::string, O>> names = {
            {"portrait", O::Portrait},       {"upside-down", O::PortraitUpsideDown},
            {"landscape-left", O::LandscapeLeft}, {"landscape-right", O::LandscapeRight},
            {"face-up", O::FaceUp},          {"face-down", O::FaceDown}};
        for (const auto& [name, o] : names)
            if (name == rest) {
                Input::rotate(o);
                return "ok\n";
            }
        return "unknown orientation " + Console::quoted(rest) + "\n";
    }
    if (command == "wait") {
        if (!numeric || numbers.size() != 1 || numbers[0] < 0) return "wait needs a number of seconds\n";
        if (numbers[0] > Console::kLongestWaitSeconds)
            return "wait takes at most " + formatNumber(Console::kLongestWaitSeconds) + " seconds\n";
        if (!Console::isAttached()) endRequested = false;  // a session that ended before
        letTimePass(numbers[0]);
        // A session that ended during the wait has stopped reading.
        endRequested = false;
        return "ok\n";
    }
    for (const auto& c : addedCommands()) {
        if (c.name != command) continue;
        std::string answer = c.handler ? c.handler(rest) : std::string();
        if (answer.empty() || answer.back() != '\n') answer += '\n';
        return answer;
    }
    return "unknown command " + Console::quoted(command) + " (help lists them)\n";
}

}  // namespace

std::string Console::shortened(const std::string& typed) {
    // Characters are counted by their first bytes; a cut never splits one.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if ((static_cast<unsigned char>(typed[i]) & 0xC0) == 0x80) continue;
        if (characters++ == kQuotedCharacters) return typed.substr(0, i) + "…";
    }
    return typed;
}

std::string Console::quoted(const std::string& typed) { return "\"" + shortened(typed) + "\""; }

void Console::addCommand(const std::string& name, const std::string& usage, Handler handler) {
    auto& commands = addedCommands();
    for (auto& c : commands)
        if (c.name == name) {
            c.usage = usage;
            c.handler = std::move(handler);
            return;
        }
    commands.push_back({name, usage, std::move(handler)});
}

void Console::removeAddedCommands() { addedCommands().clear(); }

namespace {

// While a person's session waits for input, the screen is looked at this
// often: what came and went meanwhile is written at once.
constexpr double kWaitingCheckSeconds = 0.1;
// A screen that changed while the session waits is written once it has stayed
// the same this long: the screen a step leads to, not each state on the way
// (a notice that comes and goes within a second, a fade, a spinner's caption).
constexpr double kSettledSeconds = 1.5;
// A screen with something new to tap is written sooner, once what can be
// tapped has held this long, even while a text on it keeps changing by itself
// (a countdown): a person needs to see what there is to tap while it is
// there. A caption or a clock that changes alone, and a screen from which
// things only went, wait for kSettledSeconds.
constexpr double kTouchablesHeldSeconds = 0.3;
// How often a run in the background looks whether it is in the foreground
// again (nothing tells it when the shell brings it there).
constexpr double kForegroundCheckSeconds = 0.1;
// Added to the line of an alert in a printed screen when the alert was
// printed before (as it came up, or in an earlier screen).
constexpr const char* kPrintedAlertNote = " (as above)";

// The views on screen that a tap can reach and that act on one: controls
// that are enabled, and views with a gesture recognizer. Views of a hidden
// or untouchable subtree are left out, as hit testing leaves them out.
using Touchables = std::vector<std::weak_ptr<View>>;

void collectTouchables(const std::shared_ptr<View>& view, Touchables& out) {
    if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled()) return;
    auto control = std::dynamic_pointer_cast<Control>(view);
    if ((control && control->isEnabled()) || !view->gestureRecognizers().empty()) out.push_back(view);
    if (!view->rendersSubviews()) return;
    for (const auto& v : view->subviews()) collectTouchables(v, out);
}

Touchables touchablesOnScreen() {
    Touchables found;
    for (const auto& w : Application::shared().visibleWindows()) collectTouchables(w, found);
    return found;
}

bool sameView(const std::weak_ptr<View>& a, const std::weak_ptr<View>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

bool sameViews(const Touchables& a, const Touchables& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameView);
}

// Whether `now` holds a view that `before` does not (views that only went
// away are the screen on its way somewhere: it is shown once it settles).
bool anyNew(const Touchables& now, const Touchables& before) {
    return std::any_of(now.begin(), now.end(), [&](const auto& v) {
        return std::none_of(before.begin(), before.end(), [&](const auto& w) { return sameView(v, w); });
    });
}

// The attached session.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(int fd, std::ostream& out, Console::Options options)
        : fd_(fd), out_(out), prompt_(std::move(options.prompt)), onEnd_(std::move(options.onEnd)) {
        lineEditing_ = options.lineEditing.value_or(::isatty(fd) == 1);
        if (lineEditing_ && ::isatty(fd) == 1 && ::tcgetattr(fd, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            // Ctrl-S would stop all output until Ctrl-Q, which looks like a
            // hang: both reach the console as keys (which do nothing).
            raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            raw_ = raw;
            terminalChanged_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
            if (terminalChanged_) takeStopSignals();
        }
    }
    ~Session() {
        stopAwaitingForeground();
        stopWatchingWhileWaiting();
        releaseStopSignals();
        restoreTerminal();
    }

    void start() {
        setShown(ScreenRenderer::render());
        out_ << screenToPrint();
        if (lineEditing_) out_ << prompt_;
        out_ << std::flush;
        listen();
        watchWhileWaiting();
    }

    // Stops reading and restores the terminal.
    void stop() {
        stopped_ = true;
        endRequested = true;
        stopAwaitingForeground();
        stopWatchingWhileWaiting();
        unlisten();
        releaseStopSignals();
        restoreTerminal();
    }

    std::function<void()> takeOnEnd() { return std::exchange(onEnd_, {}); }

    // Ends the line being typed (an interrupt at the prompt), so that what the
    // terminal shows next starts on a line of its own.
    void endLine() {
        if (lineEditing_ && !executing_ && !stopped_) out_ << "\n" << std::flush;
    }
    int sourceId() const { return source_; }

    void print(const std::string& text) {
        std::string line = text;
        if (line.empty() || line.back() != '\n') line += '\n';
        if (lineEditing_ && !executing_ && !stopped_ && !background_) {
            out_ << "\r\033[K" << line << prompt_ << line_ << std::flush;
        } else {
            out_ << line << std::flush;
        }
    }

private:
    void listen() {
        // In the background the terminal is the shell's: reading it would
        // stop the run (and take nothing a person typed for the console).
        if (source_ >= 0 || stopped_ || background_) return;
        source_ = foundation::RunLoop::main().addFd(fd_, foundation::FdRead, [this](int, unsigned) { readable(); });
    }
    void unlisten() {
        if (source_ < 0) return;
        foundation::RunLoop::main().removeFd(source_);
        source_ = -1;
    }
    void restoreTerminal() {
        if (!terminalChanged_) return;
        terminalChanged_ = false;
        // A run in the background of the shell leaves the terminal to the
        // shell (which has it as it wants it): the attempt would stop the run.
        if (inForeground()) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    // A terminal that is not the run's controlling one has no background.
    bool inForeground() const {
        const pid_t group = ::tcgetpgrp(fd_);
        return group < 0 || group == ::getpgrp();
    }

    // Stopped (Ctrl-Z) and continued: the terminal goes back to the shell as
    // the session found it, and is taken again when the run goes on.
    void takeStopSignals();
    void releaseStopSignals();
    void onStopSignals();
    void suspend();
    // Takes the terminal again once the run is in the foreground: at once,
    // or when a look finds it there (see awaitForeground).
    void resume();
    // A run that goes on in the background (bg, or continued from outside)
    // is brought to the front by the shell's fg, which sends no signal to a
    // job that runs already: the session looks whether the terminal is its
    // own again every kForegroundCheckSeconds until it is.
    void awaitForeground();
    void stopAwaitingForeground();

    // A person's session shows what happens on screen while it waits for the
    // next command, as it happens: the same events as during a command, and
    // the screen once it changed and settled. A script's transcript has
    // neither, so that it does not depend on how fast the script writes.
    void watchWhileWaiting();
    void checkWhileWaiting();
    // A last look before a command runs, then none until it is done.
    void endWaiting();
    void stopWatchingWhileWaiting();
    void showSettledScreen();
    // `screen` is the last screen shown.
    void setShown(std::string screen) {
        lastScreen_ = std::move(screen);
        shownTouchables_ = touchablesOnScreen();
        changedTouchables_.clear();
    }

    // An alert is printed once as new: as it comes up, or in a screen. The
    // screens printed after that show it still there, marked as the one
    // printed before, so that a person can tell it from a second alert.
    void notePrinted(const std::shared_ptr<AlertView>& alert) {
        std::erase_if(printedAlerts_, [](const auto& a) { return a.expired(); });
        if (!printedBefore(*alert)) printedAlerts_.push_back(alert);
    }
    bool printedBefore(const AlertView& alert) const {
        return std::any_of(printedAlerts_.begin(), printedAlerts_.end(),
                           [&](const auto& a) { return a.lock().get() == &alert; });
    }
    // The screen as the session prints it (alerts printed before marked);
    // every alert on it counts as printed from then on.
    std::string screenToPrint() {
        std::string screen = ScreenRenderer::render(
            [this](const AlertView& alert) { return printedBefore(alert) ? std::string(kPrintedAlertNote) : ""; });
        for (const auto& alert : Application::shared().alerts()) notePrinted(alert);
        return screen;
    }

    void readable();
    void feedEdited(char c);
    void redrawLine() { out_ << "\r\033[K" << prompt_ << line_ << std::flush; }
    // Runs one command; false when the session ended.
    bool run(const std::string& line);

    int fd_;
    std::ostream& out_;
    std::string prompt_;
    std::function<void()> onEnd_;
    bool lineEditing_ = false;
    termios saved_{};
    termios raw_{};
    bool terminalChanged_ = false;
    // The stop signals' handlers are this session's (see takeStopSignals).
    bool stopSignalsTaken_ = false;
    int stopSource_ = -1;
    // Continued in the background: the terminal is the shell's until the run
    // comes to the front.
    bool background_ = false;
    foundation::TimerRef foregroundTimer_;
    int source_ = -1;
    bool stopped_ = false;
    bool executing_ = false;
    std::string line_;     // the line being typed, or the unread part of the input
    int escape_ = 0;       // inside an escape sequence: 1 after ESC, 2 after ESC [, 3 after ESC O
    std::string lastScreen_;
    // The alerts printed so far (see notePrinted).
    std::vector<std::weak_ptr<AlertView>> printedAlerts_;
    std::unique_ptr<ScreenWatch> waitingWatch_;
    foundation::TimerRef waitingTimer_;
    // A screen seen while waiting that differs from the last one shown, and
    // since when it has stayed the same.
    std::string settling_;
    double settlingSince_ = 0;
    // What could be tapped on the last screen shown; what can be tapped now,
    // when that differs, and since when.
    Touchables shownTouchables_;
    Touchables changedTouchables_;
    double touchablesSince_ = 0;
};

std::shared_ptr<Session>& current() {
    static std::shared_ptr<Session> session;
    return session;
}

// Ends the current session; its owner is told when `tell`. A session ended
// from inside its own input callback lives until that callback returns.
void endSession(bool tell) {
    auto session = std::exchange(current(), nullptr);
    if (!session) return;
    session->stop();
    auto onEnd = session->takeOnEnd();
    if (tell && onEnd) onEnd();
}

void Session::watchWhileWaiting() {
    if (!lineEditing_ || stopped_) return;
    waitingWatch_ = std::make_unique<ScreenWatch>([this](const std::string& event) { print(event); },
                                                  [this](const auto& alert) { notePrinted(alert); });
    settling_.clear();
    if (waitingTimer_) return;
    std::weak_ptr<Session> weak = weak_from_this();
    waitingTimer_ = foundation::RunLoop::main().scheduleRepeating(kWaitingCheckSeconds, [weak] {
        if (auto session = weak.lock()) session->checkWhileWaiting();
    });
}

void Session::checkWhileWaiting() {
    if (executing_ || stopped_ || !waitingWatch_) return;
    waitingWatch_->check();
    showSettledScreen();
}

void Session::endWaiting() {
    if (!waitingWatch_) return;
    waitingWatch_->check();
    waitingWatch_.reset();
}

void Session::stopWatchingWhileWaiting() {
    waitingWatch_.reset();
    if (waitingTimer_) std::exchange(waitingTimer_, nullptr)->cancel();
}

// The handlers of SIGTSTP and SIGCONT only write the signal to a pipe; the
// session acts on it on the run loop. The write end is closed on exec and
// never blocks: a full pipe has news enough already.
int stopPipe[2] = {-1, -1};
struct sigaction stopActionBefore {};
struct sigaction continueActionBefore {};
bool stopWasIgnored = false;

void onStopSignal(int sig) {
    const int savedErrno = errno;
    const char byte = sig == SIGTSTP ? 'z' : 'c';
    [[maybe_unused]] auto written = ::write(stopPipe[1], &byte, 1);
    errno = savedErrno;
}

void Session::takeStopSignals() {
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    char drain[64];
    while (::read(stopPipe[0], drain, sizeof drain) > 0) {
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, nullptr, &stopActionBefore);
    // A shell without job control starts its commands with Ctrl-Z ignored:
    // nothing would continue a run that stopped, so it does not stop.
    stopWasIgnored = stopActionBefore.sa_handler == SIG_IGN;
    if (!stopWasIgnored) ::sigaction(SIGTSTP, &action, nullptr);
    ::sigaction(SIGCONT, &action, &continueActionBefore);
    stopSignalsTaken_ = true;
    stopSource_ = foundation::RunLoop::main().addFd(stopPipe[0], foundation::FdRead,
                                                    [this](int, unsigned) { onStopSignals(); });
}

void Session::releaseStopSignals() {
    if (!stopSignalsTaken_) return;
    stopSignalsTaken_ = false;
    if (!stopWasIgnored) ::sigaction(SIGTSTP, &stopActionBefore, nullptr);
    ::sigaction(SIGCONT, &continueActionBefore, nullptr);
    if (stopSource_ >= 0) foundation::RunLoop::main().removeFd(std::exchange(stopSource_, -1));
}

void Session::onStopSignals() {
    auto keep = shared_from_this();
    // In the order the signals came: a stop that the shell has continued
    // already (fg came before the run got to the stop) is over.
    bool stopAsked = false;
    bool continued = false;
    char bytes[64];
    ssize_t n;
    while ((n = ::read(stopPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            stopAsked = bytes[i] == 'z';
            continued = continued || bytes[i] == 'c';
        }
    if (stopped_) return;
    if (stopAsked) suspend();  // returns once the run goes on
    else if (continued) resume();
}

void Session::suspend() {
    restoreTerminal();
    // Stop as Ctrl-Z stops a program that does not handle it, then go on here
    // when the run is continued (fg).
    struct sigaction ours {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGTSTP, &byDefault, &ours);
    sigset_t stop;
    sigset_t before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, &before);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    resume();
}

void Session::resume() {
    // In the background (bg, or continued from outside while the shell has
    // the terminal) the terminal stays the shell's until the run comes to the
    // front (fg).
    if (!inForeground()) {
        awaitForeground();
        return;
    }
    const bool wasBackground = std::exchange(background_, false);
    stopAwaitingForeground();
    if (!executing_) listen();
    termios now{};
    if (::tcgetattr(fd_, &now) != 0) return;
    constexpr tcflag_t kLocal = ICANON | ECHO;
    const bool inConsoleMode = terminalChanged_ && (now.c_lflag & kLocal) == (raw_.c_lflag & kLocal) &&
                               (now.c_iflag & IXON) == (raw_.c_iflag & IXON);
    if (inConsoleMode && !wasBackground) return;  // nothing took it meanwhile
    if (!inConsoleMode) terminalChanged_ = ::tcsetattr(fd_, TCSANOW, &raw_) == 0;
    // The shell wrote on the screen meanwhile: the prompt and the line being
    // typed are shown again (a command under way writes its prompt when done).
    if (!executing_) redrawLine();
}

void Session::awaitForeground() {
    background_ = true;
    unlisten();
    if (foregroundTimer_) return;
    std::weak_ptr<Session> weak = weak_from_this();
    foregroundTimer_ = foundation::RunLoop::main().scheduleRepeating(kForegroundCheckSeconds, [weak] {
        auto session = weak.lock();
        if (session && !session->stopped_ && session->inForeground()) session->resume();
    });
}

void Session::stopAwaitingForeground() {
    if (foregroundTimer_) std::exchange(foregroundTimer_, nullptr)->cancel();
}

void Session::showSettledScreen() {
    std::string screen = ScreenRenderer::render();
    if (screen == lastScreen_) {
        settling_.clear();
        changedTouchables_.clear();
        return;
    }
    const double now = foundation::RunLoop::main().now();
    Touchables touchables = touchablesOnScreen();
    if (!anyNew(touchables, shownTouchables_)) {
        changedTouchables_.clear();
    } else if (!sameViews(touchables, changedTouchables_)) {
        changedTouchables_ = std::move(touchables);
        touchablesSince_ = now;
    } else if (now - touchablesSince_ >= kTouchablesHeldSeconds) {
        settling_.clear();
        setShown(std::move(screen));
        print(screenToPrint());
        return;
    }
    if (screen != settling_) {
        settling_ = std::move(screen);
        settlingSince_ = now;
        return;
    }
    if (now - settlingSince_ < kSettledSeconds) return;
    setShown(std::exchange(settling_, {}));
    print(screenToPrint());
}

void Session::readable() {
    auto keep = shared_from_this();
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
        if (!lineEditing_ && !line_.empty()) {
            std::string last = std::exchange(line_, {});
            if (!run(last)) return;
        }
        if (lineEditing_) out_ << "\n" << std::flush;
        endSession(true);
        return;
    }
    if (lineEditing_) {
        for (ssize_t i = 0; i < n && !stopped_; ++i) feedEdited(chunk[i]);
        return;
    }
    line_.append(chunk, static_cast<std::size_t>(n));
    std::size_t newline;
    while (!stopped_ && (newline = line_.find('\n')) != std::string::npos) {
        std::string line = line_.substr(0, newline);
        line_.erase(0, newline + 1);
        if (!run(line)) return;
    }
}

void Session::feedEdited(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Keys that send escape sequences (arrows, function keys, Alt with a
    // letter) do nothing. A sequence ends at its final byte; a control key
    // (Enter, backspace, ESC) or a byte of a character beyond ASCII cannot
    // belong to one: it ends the sequence unfinished and acts as typed, so
    // that a sequence cut short never eats the keys after it.
    if (escape_ != 0) {
        const int state = std::exchange(escape_, 0);
        // Control keys, and the bytes of a character beyond ASCII.
        const bool typed = byte < 0x20 || byte >= 0x7F;
        if (state == 1 && byte == '[') escape_ = 2;                        // ESC [: a control sequence
        else if (state == 1 && byte == 'O') escape_ = 3;                   // ESC O: one byte more
        else if (state == 2 && byte >= 0x20 && byte <= 0x3F) escape_ = 2;  // the sequence's parameters
        if (escape_ != 0 || !typed) return;  // still inside, or its final byte (an Alt key's letter)
    }
    switch (byte) {
    case '\r':
    case '\n': {
        endWaiting();
        std::string line = std::exchange(line_, {});
        out_ << "\n" << std::flush;
        if (run(line) && !stopped_) out_ << prompt_ << std::flush;
        return;
    }
    case 0x7F:
    case 0x08:  // backspace: one character, all bytes of it
        while (!line_.empty()) {
            const unsigned char last = static_cast<unsigned char>(line_.back());
            line_.pop_back();
            if ((last & 0xC0) != 0x80) break;
        }
        redrawLine();
        return;
    case 0x15:  // Ctrl-U: the whole line
        line_.clear();
        redrawLine();
        return;
    case 0x04:  // Ctrl-D: ends on an empty line
        if (line_.empty()) {
            out_ << "\n" << std::flush;
            endSession(true);
        }
        return;
    case 0x1B:
        escape_ = 1;
        return;
    default:
        if (byte < 0x20) return;  // other control keys do nothing
        line_ += c;
        out_ << c << std::flush;
    }
}

bool Session::run(const std::string& line) {
    // Trailing spaces stay: `type` types them.
    std::string command = line;
    while (!command.empty() && command.back() == '\r') command.pop_back();
    const std::size_t first = command.find_first_not_of(' ');
    command = first == std::string::npos ? std::string() : command.substr(first);
    if (!lineEditing_) out_ << prompt_ << command << "\n";
    const std::string word = command.substr(0, command.find(' '));
    if (word == "quit" && command.find_first_not_of(' ', word.size()) == std::string::npos) {
        out_ << std::flush;
        endSession(true);
        return false;
    }
    // Input that arrives while the command runs (a `wait` runs the loop) waits
    // until it is done; what comes and goes on screen meanwhile is written as
    // it happens.
    unlisten();
    executing_ = true;
    std::string answer;
    {
        ScreenWatch watch([this](const std::string& event) { out_ << event << "\n" << std::flush; },
                          [this](const auto& alert) { notePrinted(alert); });
        activeWatch = &watch;
        answer = Console::execute(command);
        foundation::RunLoop::main().runUntilIdle();
        watch.finish();
        activeWatch = nullptr;
    }
    executing_ = false;
    if (stopped_) return false;
    if (word == "show") {
        // The screen asked for, as it is.
        setShown(answer);
        out_ << answer;
        for (const auto& alert : Application::shared().alerts()) notePrinted(alert);
    } else {
        out_ << answer;
        if (!command.empty() && word != "help") {
            std::string screen = ScreenRenderer::render();
            if (screen != lastScreen_) {
                setShown(screen);
                out_ << screenToPrint();
            }
        }
    }
    out_ << std::flush;
    listen();
    watchWhileWaiting();
    return true;
}

}  // namespace

int Console::attach(int fd, std::ostream& out, std::function<void()> onEnd) {
    Options options;
    options.lineEditing = false;
    options.onEnd = std::move(onEnd);
    return attach(fd, out, std::move(options));
}

int Console::attach(int fd, std::ostream& out, Options options) {
    detach();
    endRequested = false;
    current() = std::make_shared<Session>(fd, out, std::move(options));
    current()->start();
    return current() ? current()->sourceId() : -1;
}

void Console::detach() { endSession(false); }

void Console::interrupt() {
    if (auto& session = current()) session->endLine();
    endSession(true);
}

bool Console::isAttached() {
    const auto& session = current();
    return session != nullptr;
}

void Console::print(const std::string& text) {
    if (auto& session = current()) {
        session->print(text);
        return;
    }
    std::cout << text << (text.empty() || text.back() != '\n' ? "\n" : "") << std::flush;
}

}  // namespace ui
