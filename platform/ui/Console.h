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
//   wait SECONDS              let time pass on the main run loop
//   help                      this list
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace ui {

class Console {
public:
    // Run one command line; the answer ends with a newline ("" for a blank line).
    static std::string execute(const std::string& line);

    // Read commands from `fd` on the main run loop and write the answers to
    // `out`; `onEnd` runs when the input ends. Returns the run-loop source id.
    static int attach(int fd, std::ostream& out, std::function<void()> onEnd = {});
};

}  // namespace ui
