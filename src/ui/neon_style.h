#pragma once

#include <QString>
#include <Qt>

class QWidget;

namespace qn {

// The colour settings of one widget. They are kept on the widget as dynamic properties (names below), so the
// hover handlers and the tests read back exactly what was set, and the widget's stylesheet is rebuilt from them
// here: no other file writes a stylesheet.
struct Look {
    QString fill{};              // empty: no fill, what lies behind shows through
    QString hover_fill{};        // empty: the fill stays under the pointer
    QString hover_text_color{};  // empty: the text colour stays under the pointer
    QString text_color{};        // empty: the palette's
    int border_width = 0;
    QString border_color{};
    int radius = 0;
    QString handle_color{};        // slider
    QString progress_color{};      // slider: the track left of the handle
    QString handle_hover_color{};  // slider
    QString arrow_color{};         // drop-down menu: the part with the arrow
    bool text_left = false;        // button: text anchored west
};

inline constexpr char PROP_FILL[] = "qn_fill";
inline constexpr char PROP_HOVER_FILL[] = "qn_hover_fill";
inline constexpr char PROP_HOVER_TEXT_COLOR[] = "qn_hover_text_color";
inline constexpr char PROP_TEXT_COLOR[] = "qn_text_color";
inline constexpr char PROP_BORDER_WIDTH[] = "qn_border_width";
inline constexpr char PROP_BORDER_COLOR[] = "qn_border_color";
inline constexpr char PROP_RADIUS[] = "qn_radius";
inline constexpr char PROP_HANDLE_COLOR[] = "qn_handle_color";
inline constexpr char PROP_PROGRESS_COLOR[] = "qn_progress_color";
inline constexpr char PROP_HANDLE_HOVER[] = "qn_handle_hover_color";
inline constexpr char PROP_ARROW_COLOR[] = "qn_arrow_color";
inline constexpr char PROP_TEXT_LEFT[] = "qn_text_left";

Look look_of(const QWidget* widget);
// Stores the look and restyles the widget.
void set_look(QWidget* widget, const Look& look);

template <typename Change>
void update_look(QWidget* widget, Change change) {
    Look look = look_of(widget);
    change(look);
    set_look(widget, look);
}

inline void set_fill(QWidget* w, const QString& color) {
    update_look(w, [&](Look& l) { l.fill = color; });
}
inline void set_text_color(QWidget* w, const QString& color) {
    update_look(w, [&](Look& l) { l.text_color = color; });
}
inline void set_border_color(QWidget* w, const QString& color) {
    update_look(w, [&](Look& l) { l.border_color = color; });
}
inline void set_border(QWidget* w, int width, const QString& color) {
    update_look(w, [&](Look& l) {
        l.border_width = width;
        l.border_color = color;
    });
}
inline void set_border_width(QWidget* w, int width) {
    update_look(w, [&](Look& l) { l.border_width = width; });
}

inline QString fill_of(const QWidget* w) { return look_of(w).fill; }
inline QString text_color_of(const QWidget* w) { return look_of(w).text_color; }
inline QString border_color_of(const QWidget* w) { return look_of(w).border_color; }
inline int border_width_of(const QWidget* w) { return look_of(w).border_width; }

// The stylesheet that set_look() gives a widget of this look; exposed for tests of the builder itself.
QString style_sheet_for(const QWidget* widget, const Look& look);

}  // namespace qn
