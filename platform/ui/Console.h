// A console for a person at a terminal: one command per line acts on the
// screen through Input and answers with a text (the screen rendering for
// "show"). Commands:
//
//   show                      the screen rendering
//   tap X Y                   a tap at a screen point
//   tap TEXT                  a tap on the visible view showing TEXT
//   drag X1 Y1 X2 Y2 [X Y]... a drag along the points
//   scroll X Y DX DY          scroll the scroll view under (X, Y) by (DX, DY)
//   type TEXT                 type into the focused text field
//   return                    the return key
//   alert N | alert TITLE     press a button of the topmost alert
//   rotate ORIENTATION        portrait, upside-down, landscape-left,
//                             landscape-right, face-up, face-down
//   wait SECONDS              let time pass on the main run loop (at most
//                             kLongestWaitSeconds)
//   help                      this list
//   quit                      end the session (attached console only)
//
// Attached to an input (attach), the console is a session: it shows the
// screen when it starts and again after each command that changed it, and
// ends at `quit`, at the end of the input, or at interrupt(). While a command
// runs, what comes and goes on screen is written as it happens (an alert as it
// comes up, the text of a toast once it is gone).
//
// With line editing (a person at a terminal) it shows a prompt, echoes and
// edits the line itself (backspace, Ctrl-U; Ctrl-D on an empty line ends), so
// that output of work that finishes in the background (print) goes above the
// line being typed, which is then shown again below it. So does what happens
// on screen while the session waits for the next command: what comes and goes,
// as during a command, and the screen once it has changed and then stayed the
// same for a moment (the screen a step leads to, not each state on the way),
// or sooner, once something new to tap on it has stayed there for a moment,
// even while a text keeps changing by itself (an advert's countdown).
// Ctrl-S and Ctrl-Q are keys then, not the terminal's flow control. Ctrl-Z
// stops the run as usual, and the terminal goes back to the shell as the
// session found it; when the run goes on (fg) the session takes it again and
// shows the prompt and the line being typed.
//
// Without line editing (a script) each command is written after the prompt
// before its answer, so the output reads as a transcript, which does not
// depend on how fast the script writes: nothing is written between commands
// but print's output. One session at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace ui {

class Console {
public:
    // Run one command line; the answer ends with a newline ("" for a blank line).
    static std::string execute(const std::string& line);

    // A command of the application's own (registered at its start): `name`
    // followed by the rest of the line runs `handler`, whose answer is shown
    // like any other; `usage` is its line in help. A built-in command keeps
    // its name.
    using Handler = std::function<std::string(const std::string& rest)>;
    static void addCommand(const std::string& name, const std::string& usage, Handler handler);
    // Tests: forget the application's commands.
    static void removeAddedCommands();

    struct Options {
        // Line editing; by default when the input is a terminal, whose echo,
        // line buffering and flow control are then switched off until the
        // session ends.
        std::optional<bool> lineEditing;
        std::string prompt = "> ";
        // Runs once when the session ends.
        std::function<void()> onEnd;
    };
    // Start a session reading commands from `fd` on the main run loop and
    // writing to `out` (replacing a session that is still on). Returns the
    // run-loop source id.
    static int attach(int fd, std::ostream& out, std::function<void()> onEnd = {});
    static int attach(int fd, std::ostream& out, Options options);
    // End the session (no onEnd call); the terminal is restored.
    static void detach();
    // End the session as `quit` does, also from inside a running command: a
    // `wait` under way stops at once. Main thread.
    static void interrupt();
    static bool isAttached();

    // What was typed, as an answer shows it: cut after kQuotedCharacters
    // characters (an ellipsis marks the cut), so that an answer stays short
    // whatever the line; quoted() puts it in double quotes.
    static constexpr std::size_t kQuotedCharacters = 40;
    // The longest time one `wait` lets pass; a longer one is refused, so that
    // a slip of the keyboard never holds the console for good.
    static constexpr double kLongestWaitSeconds = 600;
    static std::string shortened(const std::string& typed);
    static std::string quoted(const std::string& typed);

    // Output of work that finished in the background: written above the line
    // being typed, which is shown again after it. Without a session it goes to
    // standard output. Main thread.
    static void print(const std::string& text);
};

}  // namespace ui
