/*
 * Moves and resizes a view through a local copy of its frame or centre: a change takes effect only
 * when the whole copy is handed to setFrame or setCenter. Nothing is kept here between calls, so
 * two setters in a row make two separate writes, the second starting from what the first left.
 */
#include "sdk/view/UIView+Extension.h"

void setX(ui::View& view, double value) {
    ui::Rect frame = view.frame();
    frame.origin.x = value;
    view.setFrame(frame);
}

void setY(ui::View& view, double value) {
    ui::Rect frame = view.frame();
    frame.origin.y = value;
    view.setFrame(frame);
}

double x(const ui::View& view) { return view.frame().origin.x; }

double y(const ui::View& view) { return view.frame().origin.y; }

void setCenterX(ui::View& view, double value) {
    ui::Point center = view.center();
    center.x = value;
    view.setCenter(center);
}

double centerX(const ui::View& view) { return view.center().x; }

void setCenterY(ui::View& view, double value) {
    ui::Point center = view.center();
    center.y = value;
    view.setCenter(center);
}

double centerY(const ui::View& view) { return view.center().y; }

// The origin stays, so the frame grows or shrinks from there and not about its centre: x 10 and
// width 100, set to 50, is written back as 10 to 60.
void setWidth(ui::View& view, double value) {
    ui::Rect frame = view.frame();
    frame.size.width = value;
    view.setFrame(frame);
}

void setHeight(ui::View& view, double value) {
    ui::Rect frame = view.frame();
    frame.size.height = value;
    view.setFrame(frame);
}

double height(const ui::View& view) { return view.frame().size.height; }

double width(const ui::View& view) { return view.frame().size.width; }

void setSize(ui::View& view, ui::Size value) {
    ui::Rect frame = view.frame();
    frame.size = value;
    view.setFrame(frame);
}

ui::Size size(const ui::View& view) { return view.frame().size; }

void setOrigin(ui::View& view, ui::Point value) {
    ui::Rect frame = view.frame();
    frame.origin = value;
    view.setFrame(frame);
}

ui::Point origin(const ui::View& view) { return view.frame().origin; }
