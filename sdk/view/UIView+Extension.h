// Frame and centre accessors on every view. Each getter reads the view's
// current frame or centre; each setter reads it, replaces one part and writes
// the whole frame (or centre) back, so the other parts stay as they were.
#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

void setX(ui::View& view, double value);
void setY(ui::View& view, double value);
double x(const ui::View& view);
double y(const ui::View& view);
void setCenterX(ui::View& view, double value);
double centerX(const ui::View& view);
void setCenterY(ui::View& view, double value);
double centerY(const ui::View& view);
void setWidth(ui::View& view, double value);
void setHeight(ui::View& view, double value);
double height(const ui::View& view);
double width(const ui::View& view);
// The frame's size; the origin is kept.
void setSize(ui::View& view, ui::Size value);
ui::Size size(const ui::View& view);
// The frame's origin; the size is kept.
void setOrigin(ui::View& view, ui::Point value);
ui::Point origin(const ui::View& view);
