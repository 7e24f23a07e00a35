#pragma once

#include <Qt>

class QBoxLayout;
class QGridLayout;
class QWidget;

namespace qn {

// Outer space around a placed widget.
struct Pad {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
constexpr Pad pad_xy(int x, int y) { return {x, y, x, y}; }
constexpr Pad pad_x(int x) { return {x, 0, x, 0}; }
constexpr Pad pad_x_y2(int x, int top, int bottom) { return {x, top, x, bottom}; }

// Each placed widget sits in a wrapper layout that carries its padding; the wrapper is what the parent layout
// holds, so take_out() can remove the placement whole and a later placement starts afresh.

// Appends `widget` to `box`. `stretch` > 0: it takes a share of the spare room along the box. `align` empty:
// it fills the cross direction; Qt::AlignLeft etc.: it keeps its natural size there.
void stack(QBoxLayout* box, QWidget* widget, Pad pad = {}, int stretch = 0, Qt::Alignment align = {});
// Puts `widget` in a grid cell; `align` as for stack().
void grid_place(QGridLayout* grid, QWidget* widget, int row, int column, Pad pad = {}, Qt::Alignment align = {});
// Removes the widget's placement and hides it; its content and settings stay. Does nothing to an unplaced widget
// but hide it.
void take_out(QWidget* widget);
// Placed and not hidden.
bool is_placed(const QWidget* widget);

}  // namespace qn
