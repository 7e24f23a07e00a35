// The accent colour and the pointer feedback.

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <tuple>

#include "core/key_text.h"
#include "core/time_values.h"
#include "platform/platform_error.h"
#include "text/locales.h"
#include "ui/key_capture.h"
#include "ui/neon_menu.h"
#include "ui/neon_style.h"
#include "ui/own_input_event_filter.h"
#include "ui/placement.h"
#include "ui/quarnello_neon.h"
#include "ui/quarnello_neon_parts.h"

namespace qn {
namespace {

// Fills the sidebar's row of colour swatches, switches the accent colour and repaints the widgets
// that show it. A click on a swatch runs set_color, which stores the choice in accent_color, marks
// the swatch and hands over to apply_theme for the rest of the window. The hover functions compare
// against the same accent_color, so the chosen swatch keeps its border while the pointer passes.
// The keyboard focus ring is one separate frame that on_swatch_focus moves from swatch to swatch.
constexpr int SWATCH_RING_SIZE = 30;  // round a swatch of 22, with a gap of 2 inside the ring

}  // namespace

void QuarnelloNeon::build_color_picker() {
    auto* grid = bare_layout<QGridLayout>(color_frame);
    for (std::size_t i = 0; i < neon_colors.size(); ++i) {
        const QString color = neon_colors[i];
        // The handler takes the index, because the button's pointer does not exist until
        // make_button returns; color_btns is filled in the same order, so color_btns[i] is this
        // swatch by the time of a click.
        auto* swatch = make_button(color_frame, QStringLiteral("swatch_%1").arg(i), {}, font(),
                                   {.fill = color, .hover_fill = color, .border_width = 0, .radius = 11},
                                   [this, color, i] { set_color(color, color_btns[i]); });
        swatch->setFixedSize(22, 22);
        grid_place(grid, swatch, 0, static_cast<int>(i), pad_x(4));
        swatch->installEventFilter(this);
        color_btns.push_back(swatch);
    }
    // The focus ring: a circle round the swatch that the keyboard reached, apart from the swatch's own border,
    // which tells the chosen and the pointed-at colour.
    swatch_focus_ring = make_plain_frame(sidebar, "swatch_focus_ring");
    // A child of the sidebar, since Qt clips a child to its parent and the ring reaches 4 px
    // beyond the swatch on every side.
    swatch_focus_ring->setFixedSize(SWATCH_RING_SIZE, SWATCH_RING_SIZE);
    set_look(swatch_focus_ring,
             {.border_width = 2, .border_color = QString::fromLatin1(TEXT_MAIN), .radius = SWATCH_RING_SIZE / 2});
    // The raised ring covers the swatch, so without this it would take the clicks meant for it.
    swatch_focus_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    swatch_focus_ring->hide();
    // Marks the first swatch as chosen, whatever accent_color holds.
    set_color(accent_color, color_btns.front());
}

void QuarnelloNeon::on_swatch_focus(QPushButton* swatch, QEvent* event) {
    bool by_keyboard = false;
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        by_keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    } else if (event->type() != QEvent::FocusOut && event->type() != QEvent::MouseButtonPress) {
        // A mouse press counts too: clicking a swatch that already has the focus brings no new
        // FocusIn to hide the ring.
        return;
    }
    if (!by_keyboard) {
        swatch_focus_ring->hide();
        return;
    }
    const QPoint centre = swatch->mapTo(sidebar, swatch->rect().center());
    // For a swatch at 0 to 21 the integer centre is 10; minus 14 the ring starts at -4 and ends at
    // 25, so 4 px stand out on both sides. mapTo needs the sidebar to be an ancestor of the
    // swatch.
    swatch_focus_ring->move(centre - QPoint(SWATCH_RING_SIZE / 2 - 1, SWATCH_RING_SIZE / 2 - 1));
    swatch_focus_ring->raise();
    swatch_focus_ring->show();
}

void QuarnelloNeon::set_color(const QString& new_color, QPushButton* active_btn) {
    // A refused stop leaves colour, borders and theme as they were.
    if (!stop_before_switch()) return;
    accent_color = new_color;
    for (auto* swatch : color_btns) set_border_width(swatch, 0);
    set_border(active_btn, 2, QString::fromLatin1(HIGHLIGHT_COLOR));
    update_look(slider, [&](Look& l) {
        l.handle_color = new_color;
        l.progress_color = new_color;
    });
    apply_theme();
}

void QuarnelloNeon::apply_theme() {
    const AccentText text = accent_text(accent_color);
    set_start_fill(accent_color);
    for (QWidget* w : std::initializer_list<QWidget*>{key_target_entry, e_start, e_stop, key_holder_lbl}) {
        set_text_color(w, text.on_dark);
    }
    update_look(key_holder_btn, [&](Look& l) {
        l.text_color = text.on_dark;
        l.border_color = accent_color;
    });
    for (QWidget* w : border_frames) set_border_color(w, accent_color);
    // Has to follow the loop above: the time fields are in border_frames too, and the accent
    // colour would paint over their alert borders.
    mark_interval_fields();
    switch_tab(state_.current_tab);
}

void QuarnelloNeon::on_color_hover(QPushButton* btn, const QString& col) {
    if (accent_color != col) set_border(btn, 2, QString::fromLatin1(SWATCH_POINTED));
}

void QuarnelloNeon::on_color_leave(QPushButton* btn, const QString& col) {
    // A swatch clicked under the pointer has become the accent colour by now, so its border stays.
    if (accent_color != col) set_border_width(btn, 0);
}

void QuarnelloNeon::on_nav_hover(QPushButton* btn) {
    if (fill_of(btn).isEmpty()) set_text_color(btn, accent_text(accent_color).on_dark);
}

void QuarnelloNeon::on_nav_leave(QPushButton* btn) {
    if (fill_of(btn).isEmpty()) set_text_color(btn, QString::fromLatin1(TEXT_SUB));
}

void QuarnelloNeon::add_entry_hover(QLineEdit* entry_widget) {
    // Qt keeps one entry per filter object, so a field that already has this filter does not get
    // its events twice.
    entry_widget->installEventFilter(this);
    hover_entries_.push_back(entry_widget);
}

}  // namespace qn
