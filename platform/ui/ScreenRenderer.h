// A text rendering of what is on screen, for tests and for a person at a
// terminal. The format is stable:
//
//   screen 375x667 portrait
//   Window 0,0,375,667 level=0 key
//     View 0,0,375,667 bg=#FFFFFF
//       Label 10,20,80,22 "Hello" tag=7
//       Button 0,7,45,16 "OK" bgimage=KVBSNAV_backArrow selected
//       ImageView 0,0,20,20 hidden
//   alert tag=1234 "Title" "Message" [Retry] [Go]
//
// - The first line is the screen size in points and "portrait"/"landscape".
// - Visible windows follow, back to front (by level, then the order in which
//   they were shown), each with its frame, level and "key" for the key window.
// - Each view is one line, indented two blanks per depth below its window:
//   its type name, its frame in its superview's coordinates (numbers whole or
//   with one decimal), then what it shows:
//     Label          "text"
//     Button         "title" image=NAME bgimage=NAME (current state)
//     TextField      "text" (a secure text as one • per character), or
//                    placeholder="..." while empty; editing when focused
//     ImageView      image=NAME
//     ActivityIndicator  animating | stopped, color=#RRGGBB
//     PageControl    page=N/M
//     ScrollView     content=WxH offset=X,Y (when not zero)
//     TableView      rows=A,B (rows per section), no-separators
//     TableViewCell  id=IDENTIFIER selected
//     NavigationBar  barTint=#RRGGBB tint=#RRGGBB
//     Window         level=N key
//   then for controls selected, highlighted, disabled and no-touch
//   (interaction off), and for every view tag=N when the tag is not 0,
//   alpha=A when not 1, bg=#RRGGBB (or #RRGGBBAA, clear) when a background
//   colour is set, transform=[a,b,c,d,tx,ty] when not the identity.
// - A hidden view, or one of alpha below 0.01, is one line ending in "hidden"
//   (or alpha=0) and its subviews are left out.
// - Alerts on screen follow the windows, bottom to top: tag (when not 0),
//   title and message (when present), then each button title in brackets.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class AlertView;
class View;

class ScreenRenderer {
public:
    // Runs the pending layout pass first.
    static std::string render();
    // The same, with `alertNote` of each alert added to its line (a mark
    // for an alert the reader has seen already; "" adds nothing).
    static std::string render(const std::function<std::string(const AlertView&)>& alertNote);
    // One view and its subviews, indented from `depth`.
    static std::string renderView(const View& view, int depth = 0);
    // The line of one view, without its subviews, indent or line end.
    static std::string renderLine(const View& view);
    // The line of an alert, without its line end.
    static std::string renderAlert(const AlertView& alert);
};

}  // namespace ui
