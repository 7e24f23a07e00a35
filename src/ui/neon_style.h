#pragma once

#include <QMetaType>
#include <QString>
#include <Qt>

class QWidget;

namespace qn {

// The colour settings of one widget. They are kept on the widget as one dynamic property (PROP_LOOK), so the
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

// One property, not one per field: a property is found by its name among all of the widget class's own, and the
// window sets and reads looks hundreds of times while it is built.
inline constexpr char PROP_LOOK[] = "qn_look";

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

Q_DECLARE_METATYPE(qn::Look)
