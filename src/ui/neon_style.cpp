#include "ui/neon_style.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "ui/theme.h"

namespace qn {
namespace {

// Corners the design leaves to the toolkit: the rounding the entries, menus and small buttons are drawn with.
constexpr int DEFAULT_RADIUS = 6;

// Selects the one widget a stylesheet belongs to, so a frame's rules never reach its children.
constexpr char PROP_STYLE_ID[] = "qn_style_id";

// Set while the widget holds a focus that the keyboard gave it.
constexpr char PROP_KEY_FOCUS[] = "qn_key_focus";

// Keyboard focus shows without touching the colours the design gives the control. A click focuses a button or
// menu too, and the clicked navigation button or START would then carry the cue as if it were part of its look.
QString focus_cue(const QString& sel) {
    return QStringLiteral(" %1[%2=\"true\"]:focus { text-decoration: underline; }")
        .arg(sel, QLatin1String(PROP_KEY_FOCUS));
}

class KeyboardFocusCue : public QObject {
public:
    explicit KeyboardFocusCue(QWidget* control) : QObject(control) { control->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            mark(static_cast<QWidget*>(watched), reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        } else if (event->type() == QEvent::MouseButtonPress) {
            mark(static_cast<QWidget*>(watched), false);  // it keeps the focus, and so gets no FocusIn
        }
        return false;
    }

private:
    static void mark(QWidget* control, bool by_keyboard) {
        if (control->property(PROP_KEY_FOCUS).toBool() == by_keyboard) return;
        control->setProperty(PROP_KEY_FOCUS, by_keyboard);
        // A selector on a property is matched when the widget is polished.
        control->style()->unpolish(control);
        control->style()->polish(control);
        control->update();
    }
};

// The colours a widget's palette takes from its look: the text of a label that has no sheet, and an entry's
// placeholder, which a style sheet would draw in its text colour at half strength, too faint on the dark fills.
// A style sheet on the widget or round it puts back the palette it found at each polish, so the colours are set
// again after every one.
class PaletteFromLook : public QObject {
public:
    static void keep(QWidget* widget) {
        if (!widget->property(PROP_KEEPER).toBool()) {
            widget->setProperty(PROP_KEEPER, true);
            new PaletteFromLook(widget);
        }
        apply(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::Polish) {
            apply(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    static constexpr char PROP_KEEPER[] = "qn_palette_kept";
    explicit PaletteFromLook(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

    static void apply(QWidget* widget) {
        const QString text = look_of(widget).text_color;
        QPalette palette = widget->palette();
        bool changed = false;
        auto put = [&](QPalette::ColorRole role, const QColor& color) {
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                if (palette.color(group, role) != color || !palette.isBrushSet(group, role)) {
                    palette.setColor(group, role, color);
                    changed = true;
                }
            }
        };
        if (qobject_cast<QLineEdit*>(widget) != nullptr) {
            if (text.isEmpty() || widget->palette().color(QPalette::PlaceholderText) == QColor(text)) return;
            palette.setColor(QPalette::PlaceholderText, QColor(text));
            changed = true;
        } else {
            const QColor color =
                text.isEmpty() ? QApplication::palette(widget).color(QPalette::WindowText) : QColor(text);
            put(QPalette::WindowText, color);
            put(QPalette::Text, color);
        }
        // Comes back here as a PaletteChange, with the colours now in place.
        if (changed) widget->setPalette(palette);
    }
};

// A label that only colours its text, as nearly all do, needs no sheet: its palette says it. A sheet of its own
// would give it a style of its own to make, parse and polish with, the costliest step of building the window.
bool is_plain_label(const QWidget* w, const Look& l) {
    return qobject_cast<const QLabel*>(w) != nullptr && l.fill.isEmpty() && l.border_width <= 0 && l.radius <= 0 &&
           w->styleSheet().isEmpty();
}

QString background(const QString& fill) { return fill.isEmpty() ? QStringLiteral("transparent") : fill; }

QString border(const Look& l) {
    if (l.border_width <= 0 || l.border_color.isEmpty()) return QStringLiteral("none");
    return QStringLiteral("%1px solid %2").arg(l.border_width).arg(l.border_color);
}

QString box_rules(const Look& l, int radius) {
    QString rules = QStringLiteral("background-color: %1; border: %2; border-radius: %3px;")
                        .arg(background(l.fill), border(l))
                        .arg(radius);
    if (!l.text_color.isEmpty()) rules += QStringLiteral(" color: %1;").arg(l.text_color);
    return rules;
}

QString button_sheet(const QString& sel, const Look& l) {
    const int radius = l.radius > 0 ? l.radius : DEFAULT_RADIUS;
    QString sheet = QStringLiteral("%1 { %2 padding: 0px %3px; text-align: %4; }")
                        .arg(sel, box_rules(l, radius))
                        .arg(l.text_left ? 14 : 0)
                        .arg(l.text_left ? QStringLiteral("left") : QStringLiteral("center"));
    if (!l.hover_fill.isEmpty()) {
        sheet += QStringLiteral(" %1:hover { background-color: %2; }").arg(sel, l.hover_fill);
    }
    if (!l.hover_text_color.isEmpty()) {
        sheet += QStringLiteral(" %1:hover { color: %2; }").arg(sel, l.hover_text_color);
    }
    sheet += focus_cue(sel);
    return sheet;
}

QString entry_sheet(const QString& sel, const Look& l) {
    return QStringLiteral("%1 { %2 padding: 2px 4px; selection-background-color: %3; selection-color: %4; }")
        .arg(sel, box_rules(l, l.radius > 0 ? l.radius : DEFAULT_RADIUS), QString::fromLatin1(ENTRY_HOVER),
             QString::fromLatin1(TEXT_MAIN));
}

QString menu_sheet(const QString& sel, const Look& l) {
    Look body = l;
    if (body.text_color.isEmpty()) body.text_color = QString::fromLatin1(TEXT_MAIN);
    QString sheet = QStringLiteral("%1 { %2 padding: 4px 10px; }").arg(sel, box_rules(body, DEFAULT_RADIUS));
    if (!l.hover_fill.isEmpty()) {
        sheet += QStringLiteral(" %1:hover { background-color: %2; }").arg(sel, l.hover_fill);
        sheet += QStringLiteral(" %1::drop-down:hover { background-color: %2; }").arg(sel, l.hover_fill);
    }
    // The style hovers a subcontrol only under the pointer, so an arrow part of its own would stay dark while the
    // rest of the menu lights up; one in the menu's fill lets the menu's own background, hover included, show.
    const QString arrow_fill = l.arrow_color == l.fill ? QStringLiteral("transparent") : background(l.arrow_color);
    sheet += QStringLiteral(
                 " %1::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 26px;"
                 " border: none; border-top-right-radius: %2px; border-bottom-right-radius: %2px;"
                 " background-color: %3; }")
                 .arg(sel)
                 .arg(DEFAULT_RADIUS)
                 .arg(arrow_fill);
    sheet += focus_cue(sel);
    sheet += QStringLiteral(
                 " %1 QAbstractItemView { background-color: %2; color: %3; border: 1px solid %4;"
                 " selection-background-color: %5; selection-color: %3; outline: none; }")
                 .arg(sel, background(l.fill), body.text_color, QString::fromLatin1(ENTRY_HOVER),
                      QString::fromLatin1(ENTRY_HOVER));
    return sheet;
}

QString slider_sheet(const QString& sel, const Look& l) {
    QString sheet =
        QStringLiteral(
            "%1 { background: transparent; min-height: 20px; }"
            " %1::groove:horizontal { height: 6px; border-radius: 3px; background: %2; }"
            " %1::sub-page:horizontal { height: 6px; border-radius: 3px; background: %3; }"
            " %1::add-page:horizontal { height: 6px; border-radius: 3px; background: %2; }"
            " %1::handle:horizontal { width: 16px; height: 16px; margin: -5px 0px; border-radius: 8px;"
            " background: %4; }")
            .arg(sel, QString::fromLatin1(SLIDER_GROOVE), background(l.progress_color), background(l.handle_color));
    if (!l.handle_hover_color.isEmpty()) {
        sheet += QStringLiteral(" %1::handle:horizontal:hover { background: %2; }").arg(sel, l.handle_hover_color);
    }
    return sheet;
}

QString frame_sheet(const QString& sel, const Look& l) {
    return QStringLiteral("%1 { %2 }").arg(sel, box_rules(l, l.radius));
}

}  // namespace

Look look_of(const QWidget* w) { return w->property(PROP_LOOK).value<Look>(); }

QString style_sheet_for(const QWidget* w, const Look& l) {
    const QString sel =
        QStringLiteral("[%1=\"%2\"]").arg(QLatin1String(PROP_STYLE_ID), w->property(PROP_STYLE_ID).toString());
    if (qobject_cast<const QPushButton*>(w)) return button_sheet(QStringLiteral("QPushButton") + sel, l);
    if (qobject_cast<const QLineEdit*>(w)) return entry_sheet(QStringLiteral("QLineEdit") + sel, l);
    if (qobject_cast<const QComboBox*>(w)) return menu_sheet(QStringLiteral("QComboBox") + sel, l);
    if (qobject_cast<const QSlider*>(w)) return slider_sheet(QStringLiteral("QSlider") + sel, l);
    if (qobject_cast<const QLabel*>(w)) return frame_sheet(QStringLiteral("QLabel") + sel, l);
    return frame_sheet(QStringLiteral("QFrame") + sel, l);
}

void set_look(QWidget* w, const Look& l) {
    if (is_plain_label(w, l)) {
        w->setProperty(PROP_LOOK, QVariant::fromValue(l));
        PaletteFromLook::keep(w);
        return;
    }
    if (!w->property(PROP_STYLE_ID).isValid()) {
        static int next_id = 0;
        w->setProperty(PROP_STYLE_ID, QString::number(++next_id));
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w)) new KeyboardFocusCue(w);
    }
    w->setProperty(PROP_LOOK, QVariant::fromValue(l));
    // A new sheet restyles the widget and everything inside it, a costly step of building the window; the views
    // set many looks again as they were (the first accent, the first mode).
    const QString sheet = style_sheet_for(w, l);
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
    if (qobject_cast<QLineEdit*>(w) != nullptr) PaletteFromLook::keep(w);
}

}  // namespace qn
