// The main area and its cards: interval or hold time, settings, hotkeys, START and STOPP, status line.

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <tuple>
#include <vector>

#include "core/key_text.h"
#include "core/time_values.h"
#include "platform/platform_error.h"
#include "text/locales.h"
#include "ui/font_families.h"
#include "ui/key_capture.h"
#include "ui/neon_menu.h"
#include "ui/neon_style.h"
#include "ui/own_input_event_filter.h"
#include "ui/placement.h"
#include "ui/quarnello_neon.h"
#include "ui/quarnello_neon_parts.h"
#include "ui/symbol_button.h"

namespace qn {
namespace {

// Builds the main area and its cards, and turns input on them into changes of state_ or calls to
// the engine. build_main_area runs the card builders in turn, and the lambdas they connect carry
// later edits and clicks onwards. The hold time is handled in whole tenths of a second: dragging
// the slider picks from a fixed list of stops, while keys and wheel go through slider_key,
// hold_step and set_hold_time and may land between two stops. The state therefore holds the exact
// time, and the slider shows the nearest stop.
enum class Symbol { wastebasket, arrows };

// The hotkey buttons' two symbols as line drawings, for a system without a colour emoji font: there the toolkit
// would search every installed font for the emoji, and under Wine it finds the host's colour emoji font, whose
// metrics crash it.
QIcon symbol_icon(Symbol symbol) {
    constexpr int SIZE = 32;  // drawn at twice the button's 16 px, sharp on high-DPI screens too
    QPixmap picture(SIZE, SIZE);
    // A new pixmap's content is undefined, so it has to be cleared before the lines are drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(TEXT_MAIN), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (symbol == Symbol::wastebasket) {
        painter.drawLine(QPointF(6, 8), QPointF(26, 8));   // lid
        painter.drawLine(QPointF(13, 4), QPointF(19, 4));  // handle
        QPainterPath bin;
        bin.moveTo(8, 8);
        bin.lineTo(10, 28);
        bin.lineTo(22, 28);
        bin.lineTo(24, 8);
        painter.drawPath(bin);
        for (double x : {13.0, 16.0, 19.0}) painter.drawLine(QPointF(x, 12), QPointF(x, 24));
    } else {
        // The circle has its centre at (16, 16) and a radius of 10, the numbers used for the arrow
        // tips below.
        const QRectF ring(6, 6, 20, 20);
        for (int half : {0, 180}) {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The two arcs run from 30 to 150 and from 210 to 330 degrees, which leaves a gap of
            // 60 degrees at each side for the arrow heads.
            painter.drawArc(ring, (half + 30) * 16, 120 * 16);
            // The arrow head at the end of each arc.
            const double end = qDegreesToRadians(static_cast<double>(half + 150));
            // The sine is subtracted because y grows downwards on the pixmap. For the first arc,
            // 150 degrees gives a tip at about (7.3, 11).
            const QPointF tip(16 + 10 * std::cos(end), 16 - 10 * std::sin(end));
            // The second head is the first turned by half a circle, so both of its strokes only
            // change sign: (5, -1) and (1, 5) become (-5, 1) and (-1, -5).
            const double side = half == 0 ? 1.0 : -1.0;
            painter.drawLine(tip, tip + QPointF(side * 5, -side * 1));
            painter.drawLine(tip, tip + QPointF(side * 1, side * 5));
        }
    }
    // Painting has to end before the icon copies the pixmap, so that no painter is still active on
    // it.
    painter.end();
    return QIcon(picture);
}

// The settings and hotkey cards are this much taller than what they hold, split above and below so their content
// sits in the middle. Room at the sides would add only to a width the card never keeps, stretched as it is across
// the main area. A frame's stylesheet border already insets its layout, so no margin repeats the border.
constexpr int CARD_INNER_PAD_Y = 15;
// Integer division gives 7 above; the bottom takes the remainder, 15 - 7 = 8, so the sum stays 15
// for an odd number too.
constexpr int CARD_INNER_PAD_TOP = CARD_INNER_PAD_Y / 2;

void set_card_inner_padding(QBoxLayout* layout) {
    layout->setContentsMargins(0, CARD_INNER_PAD_TOP, 0, CARD_INNER_PAD_Y - CARD_INNER_PAD_TOP);
}

}  // namespace

// Each builder leaves its frame in a member, so it has to run before the line that places that
// member in the grid. The texts are set in German here.
void QuarnelloNeon::build_main_area() {
    auto* grid = bare_layout<QGridLayout>(main_area);
    grid->setContentsMargins(10, 30, 30, 30);
    grid->setColumnStretch(0, 1);

    header_lbl =
        make_label(main_area, qs(qn::tr(LANG_DE, "tab_mouse_clicker")), make_font(FONT_HEADING, 26), TEXT_MAIN);
    header_lbl->setObjectName(QStringLiteral("header_lbl"));
    grid_place(grid, header_lbl, 0, 0, {0, 0, 0, 25}, Qt::AlignLeft);

    build_interval_card();
    grid_place(grid, card_interval, 1, 0, {0, 0, 0, 15});

    build_settings_card();
    grid_place(grid, card_settings, 2, 0, {0, 0, 0, 15});

    build_hotkey_card();
    grid_place(grid, card_hotkeys, 3, 0, {0, 0, 0, 25});

    build_action_row();
    grid_place(grid, action_frame, 4, 0);

    status_lbl = make_label(main_area, qs(qn::tr(LANG_DE, "status_ready")), make_font(FONT_CODE, 16, true), TEXT_SUB);
    status_lbl->setObjectName(QStringLiteral("status_lbl"));
    grid_place(grid, status_lbl, 5, 0, {0, 20, 0, 0}, Qt::AlignHCenter);

    platform_notice_lbl = make_label(main_area, {}, make_font(FONT_BODY, 12, true), ALERT_COLOR);
    platform_notice_lbl->setObjectName(QStringLiteral("platform_notice_lbl"));
    platform_notice_lbl->setWordWrap(true);
    platform_notice_lbl->setAlignment(Qt::AlignCenter);
    grid_place(grid, platform_notice_lbl, 6, 0, {0, 10, 0, 0});
    // Hidden widgets take no room in a Qt layout, so this label and the shortcut hint leave no gap
    // while they have nothing to say.
    platform_notice_lbl->hide();

    shortcut_hint_lbl = make_label(main_area, {}, make_font(FONT_CODE, 12), TEXT_SUB);
    shortcut_hint_lbl->setObjectName(QStringLiteral("shortcut_hint_lbl"));
    shortcut_hint_lbl->setWordWrap(true);
    shortcut_hint_lbl->setAlignment(Qt::AlignCenter);
    // The command is there to be copied into the desktop's settings.
    shortcut_hint_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid_place(grid, shortcut_hint_lbl, 7, 0, {0, 8, 0, 0});
    shortcut_hint_lbl->hide();
    grid->setRowStretch(8, 1);  // the rows keep their natural height; the room left over stays below them
}

QFrame* QuarnelloNeon::create_neon_card() {
    auto* card = make_plain_frame(main_area, "");
    set_look(card, {.fill = CARD_COLOR, .border_width = 2, .border_color = accent_color, .radius = 10});
    // Puts the card on the list that apply_theme recolours; a card left out would keep the accent
    // colour it was built with.
    border_frames.push_back(card);
    return card;
}

// The parent must already have a box layout, as the cast of parent->layout() is unchecked. The new
// field is stacked into it, so the order of calls decides the order on screen. Both returned
// widgets belong to the field's frame through Qt's parent links; the caller gets plain pointers
// and must not delete them.
std::pair<QLineEdit*, QLabel*> QuarnelloNeon::create_time_input(QFrame* parent, const QString& label,
                                                                const QString& default_text) {
    auto* field = make_plain_frame(parent, "");
    stack(static_cast<QBoxLayout*>(parent->layout()), field, pad_x(10), 0, Qt::AlignVCenter);
    auto* column = bare_layout<QVBoxLayout>(field);

    auto* caption = make_label(field, label, make_font(FONT_BODY, 12), TEXT_SUB);
    stack(column, caption, {}, 0, Qt::AlignLeft);

    auto* entry = new QLineEdit(field);
    entry->setFixedWidth(60);
    entry->setFont(make_font(FONT_CODE, 15));
    entry->setAlignment(Qt::AlignCenter);
    set_look(entry, {.fill = ENTRY_COLOR,
                     .text_color = accent_text(accent_color).on_dark,
                     .border_width = 2,
                     .border_color = accent_color});
    // Set before the caller connects textChanged, so the default text does not reach state_ from
    // here.
    entry->setText(default_text);
    stack(column, entry, {0, 2, 0, 0});

    add_entry_hover(entry);
    border_frames.push_back(entry);
    return {entry, caption};
}

// Builds two alternative contents for one card: the four time fields in frame_clicker and the hold
// time slider in frame_holder. Both end up hidden, and neither is put into interval_box_ here.
void QuarnelloNeon::build_interval_card() {
    card_interval = create_neon_card();
    card_interval->setObjectName(QStringLiteral("card_interval"));
    auto* row = bare_layout<QHBoxLayout>(card_interval);

    lbl_interval =
        make_label(card_interval, qs(qn::tr(LANG_DE, "interval_title")), make_font(FONT_HEADING, 16), TEXT_MAIN);
    stack(row, lbl_interval, pad_xy(15, 15), 0, Qt::AlignVCenter);

    interval_container = make_plain_frame(card_interval, "interval_container");
    stack(row, interval_container, pad_xy(5, 5), 1);
    interval_box_ = bare_layout<QVBoxLayout>(interval_container);

    frame_clicker = make_plain_frame(interval_container, "frame_clicker");
    // Stacked from the right: made Ms first, the row reads Std, Min, Sek, Ms.
    auto* fields = bare_layout<QHBoxLayout>(frame_clicker);
    fields->setDirection(QBoxLayout::RightToLeft);
    std::tie(e_ms, lbl_ms) = create_time_input(frame_clicker, qs(qn::tr(LANG_DE, "ms")), QStringLiteral("100"));
    std::tie(e_s, lbl_s) = create_time_input(frame_clicker, qs(qn::tr(LANG_DE, "sek")), QStringLiteral("0"));
    std::tie(e_m, lbl_m) = create_time_input(frame_clicker, qs(qn::tr(LANG_DE, "min")), QStringLiteral("0"));
    std::tie(e_h, lbl_h) = create_time_input(frame_clicker, qs(qn::tr(LANG_DE, "std")), QStringLiteral("0"));
    // Added last in a row that runs from the right, the stretch takes the spare room on the left
    // and keeps the fields at the right edge.
    fields->addStretch(1);
    const std::pair<QLineEdit*, const char*> names[] = {{e_ms, "e_ms"}, {e_s, "e_s"}, {e_m, "e_m"}, {e_h, "e_h"}};
    for (auto [entry, name] : names) {
        entry->setObjectName(QLatin1String(name));
    }
    // Pairs each field with the member function of AppState that stores its text, so one loop can
    // connect all four. A mismatched pair would compile and quietly write one unit into another.
    const std::pair<QLineEdit*, void (AppState::*)(std::string)> writers[] = {{e_h, &AppState::set_interval_h},
                                                                              {e_m, &AppState::set_interval_m},
                                                                              {e_s, &AppState::set_interval_s},
                                                                              {e_ms, &AppState::set_interval_ms}};
    for (auto [entry, writer] : writers) {
        // Init-captures: clang 14 cannot capture a structured binding.
        connect(entry, &QLineEdit::textChanged, this, [this, write = writer](const QString& t) {
            (state_.*write)(t.toStdString());
            // Comes after the write, because mark_interval_fields asks state_ whether the interval
            // as a whole is a problem.
            mark_interval_fields();
        });
    }
    frame_clicker->hide();

    frame_holder = make_plain_frame(interval_container, "frame_holder");
    auto* holder = bare_layout<QVBoxLayout>(frame_holder);
    // The caption and the slider's setValue below both use 5.0 and have to agree: valueChanged is
    // not connected yet at that point, so nothing would correct the caption.
    slider_val_var.set(qs(fill(qn::tr(LANG_DE, "duration_lbl"), {{"time", format_time_str(5.0)}})));
    time_left_var.set(qs(qn::tr(LANG_DE, "time_left_empty")));

    lbl_frame = make_plain_frame(frame_holder, "lbl_frame");
    stack(holder, lbl_frame, {15, 5, 15, 0});
    auto* labels = bare_layout<QHBoxLayout>(lbl_frame);
    lbl_slider_val = make_label(lbl_frame, {}, make_font(FONT_CODE, 14), TEXT_MAIN);
    lbl_slider_val->setObjectName(QStringLiteral("lbl_slider_val"));
    slider_val_var.bind([this](const QString& t) { lbl_slider_val->setText(t); });
    stack(labels, lbl_slider_val);
    labels->addStretch(1);
    lbl_time_left = make_label(lbl_frame, {}, make_font(FONT_CODE, 14, true), ALERT_COLOR);
    lbl_time_left->setObjectName(QStringLiteral("lbl_time_left"));
    time_left_var.bind([this](const QString& t) { lbl_time_left->setText(t); });
    stack(labels, lbl_time_left);

    holder->addStretch(1);
    slider = new QSlider(Qt::Horizontal, frame_holder);
    slider->setObjectName(QStringLiteral("slider"));
    // One position per stop, 0 to 186. The range has to be set before the value, since QSlider
    // clamps a value to the range it has at that moment. The start of 5.0 s is 50 tenths, position
    // 13: nine stops lie below 1 s, and 5 s is the fifth of the whole seconds.
    slider->setRange(slider_position(HOLD_MIN), slider_position(HOLD_MAX));
    slider->setPageStep(10);  // a click beside the handle; the keys go their own steps (slider_key)
    slider->setValue(slider_position(5.0));
    slider->setAccessibleDescription(slider_val_var.get());
    slider->installEventFilter(this);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setFocusPolicy(Qt::StrongFocus);
    set_look(slider,
             {.handle_color = accent_color, .progress_color = accent_color, .handle_hover_color = HIGHLIGHT_COLOR});
    // Only changes of the slider itself come this way and give times that are stops. set_hold_time
    // blocks this signal to keep times in between.
    connect(slider, &QSlider::valueChanged, this,
            [this](int position) { guarded("slider", [&] { on_slider_change(slider_seconds(position)); }); });
    stack(holder, slider, pad_xy(15, 5));
    frame_holder->hide();
}

// Makes a field whose text stands for a key. The event filter gets a key press before the line
// edit does, and key_fields_ records which FieldType the field stands for, so a field made without
// this function would be missing from that list.
QLineEdit* QuarnelloNeon::make_key_entry(QWidget* parent, const char* name, FieldType field) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QLatin1String(name));
    entry->setFont(make_font(FONT_CODE, 16));
    entry->setAlignment(Qt::AlignCenter);
    set_look(entry, {.fill = ENTRY_COLOR,
                     .text_color = accent_text(accent_color).on_dark,
                     .border_width = 2,
                     .border_color = accent_color});
    // Only the key rules write these fields: no pasting, dropping or input-method text.
    entry->setContextMenuPolicy(Qt::NoContextMenu);
    entry->setAcceptDrops(false);
    entry->setAttribute(Qt::WA_InputMethodEnabled, false);
    entry->installEventFilter(this);
    key_fields_.emplace_back(entry, field);
    return entry;
}

// Holds the controls for several tabs at once: mouse button menu, target key field, held key list
// and its reset button. They start hidden, so the card is empty until those of a tab are shown.
void QuarnelloNeon::build_settings_card() {
    card_settings = create_neon_card();
    card_settings->setObjectName(QStringLiteral("card_settings"));
    settings_box_ = bare_layout<QHBoxLayout>(card_settings);
    set_card_inner_padding(settings_box_);

    mouse_btn_var.set(QStringLiteral("Links"));
    mouse_dropdown =
        make_menu(card_settings, "mouse_dropdown",
                  {QStringLiteral("Links"), QStringLiteral("Rechts"), QStringLiteral("Mitte")}, mouse_btn_var);
    // Connected after the menu has been filled, because adding the first item to a combo box
    // already changes its current text. From here on a choice goes to both mouse_btn_var and
    // state_.
    connect(mouse_dropdown, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        mouse_btn_var.set(text);
        state_.set_mouse_btn_text(text.toStdString());
    });
    mouse_dropdown->hide();

    key_target_entry = make_key_entry(card_settings, "key_target_entry", FieldType::target);
    key_target_entry->setPlaceholderText(QStringLiteral("Aktionstaste..."));
    key_target_entry->setMinimumWidth(200);
    add_entry_hover(key_target_entry);
    key_target_entry->hide();

    // The list has no length limit and the card no spare room: it shows what fits on one line and "+N" for the
    // rest, so the card keeps its height and START and STOPP stay where they are.
    key_holder_lbl = new FittedListLabel(card_settings);
    key_holder_lbl->setText(QStringLiteral("Keine Tasten"));
    key_holder_lbl->setFont(make_font(FONT_CODE, 14));
    set_look(key_holder_lbl, {.text_color = accent_text(accent_color).on_dark});
    key_holder_lbl->setObjectName(QStringLiteral("key_holder_lbl"));
    key_holder_lbl->hide();

    key_holder_btn = make_button(card_settings, QStringLiteral("key_holder_btn"), qs(qn::tr(LANG_DE, "btn_reset")),
                                 make_font(FONT_BODY, 13, true),
                                 {.hover_fill = ENTRY_HOVER,
                                  .text_color = accent_text(accent_color).on_dark,
                                  .border_width = 2,
                                  .border_color = accent_color},
                                 [this] {
                                     // The list is emptied first, so the label is refreshed after
                                     // the change and not before it.
                                     clear_holder(state_);
                                     update_holder_lbl();
                                 });
    key_holder_btn->setMinimumSize(80, 30);
    key_holder_btn->hide();
}

void QuarnelloNeon::build_hotkey_card() {
    card_hotkeys = create_neon_card();
    card_hotkeys->setObjectName(QStringLiteral("card_hotkeys"));
    auto* columns = bare_layout<QHBoxLayout>(card_hotkeys);
    set_card_inner_padding(columns);

    const QString clear_text = QString::fromUtf8("\U0001F5D1\uFE0F");
    const QString reset_text = QString::fromUtf8("\U0001F504");
    const bool has_emoji_font = has_font_family(QString::fromLatin1(emoji_family()));

    // One row of data per hotkey, so the start and stop columns are built by the same loop. The
    // widget entries are references to the class's pointer members: assigning to c.frame or
    // c.entry sets the member itself, which works through a const Column because const does not
    // reach what a reference refers to.
    struct Column {
        QFrame*& frame;
        const char* frame_name;
        QLabel*& caption;
        const char* caption_key;
        QFrame*& row;
        const char* row_name;
        QLineEdit*& entry;
        const char* entry_name;
        FieldType field;
        QPushButton*& clear;
        const char* clear_name;
        QPushButton*& reset;
        const char* reset_name;
    };
    const Column cols[] = {
        {hk_start_frame, "hk_start_frame", lbl_hk_start, "start_key_lbl", start_action_frame, "start_action_frame",
         e_start, "e_start", FieldType::start, btn_clear_start, "btn_clear_start", btn_reset_start, "btn_reset_start"},
        {hk_stop_frame, "hk_stop_frame", lbl_hk_stop, "stop_key_lbl", stop_action_frame, "stop_action_frame", e_stop,
         "e_stop", FieldType::stop, btn_clear_stop, "btn_clear_stop", btn_reset_stop, "btn_reset_stop"},
    };
    for (const Column& c : cols) {
        c.frame = make_plain_frame(card_hotkeys, c.frame_name);
        stack(columns, c.frame, pad_x(15), 1);
        auto* column = bare_layout<QVBoxLayout>(c.frame);

        c.caption = make_label(c.frame, qs(qn::tr(LANG_DE, c.caption_key)), make_font(FONT_BODY, 13), TEXT_SUB);
        stack(column, c.caption, {0, 0, 0, 5}, 0, Qt::AlignLeft);

        c.row = make_plain_frame(c.frame, c.row_name);
        stack(column, c.row);
        auto* row = bare_layout<QHBoxLayout>(c.row);

        c.entry = make_key_entry(c.row, c.entry_name, c.field);
        c.entry->setMinimumHeight(32);
        add_entry_hover(c.entry);
        stack(row, c.entry, {}, 1);

        // A copy for the two lambdas below: cols and c are gone once this function returns, while
        // the buttons can be clicked much later.
        const FieldType field = c.field;
        const Look small_look{.fill = ENTRY_COLOR, .hover_fill = ENTRY_HOVER};
        c.clear = setup_button(new SymbolButton(clear_text, c.row), QLatin1String(c.clear_name), make_font({}, 14),
                               small_look, [this, field] {
                                   clear_single_hotkey(state_, field);
                                   update_hotkey_ui();
                               });
        c.reset = setup_button(new SymbolButton(reset_text, c.row), QLatin1String(c.reset_name), make_font({}, 14),
                               small_look, [this, field] {
                                   // A message means the reset was refused; it is shown as a toast
                                   // and the fields are not refreshed. Without one the new key is
                                   // shown.
                                   if (auto message = reset_single_hotkey(state_, field)) {
                                       show_toast(qs(*message));
                                   } else {
                                       update_hotkey_ui();
                                   }
                               });
        if (!has_emoji_font) {
            // The text has to go as well, since a button with both would still draw the emoji
            // beside the icon.
            c.clear->setText({});
            c.clear->setIcon(symbol_icon(Symbol::wastebasket));
            c.reset->setText({});
            c.reset->setIcon(symbol_icon(Symbol::arrows));
        }
        for (QPushButton* small : {c.clear, c.reset}) {
            small->setFixedWidth(30);
            // The same minimum height as the key field, so the three line up in the row.
            small->setMinimumHeight(32);
            stack(row, small, {5, 0, 0, 0});
        }
    }
}

// The columns have equal stretch, so START and STOPP share the width evenly, with 10 px of padding
// from each towards the middle. The handlers read engine_ at the click, so it need not be set
// while the row is built.
void QuarnelloNeon::build_action_row() {
    action_frame = make_plain_frame(main_area, "action_frame");
    auto* grid = bare_layout<QGridLayout>(action_frame);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    const QFont big = make_font(FONT_HEADING, 18);
    btn_start = make_button(action_frame, QStringLiteral("btn_start"), QStringLiteral("START"), big,
                            {.fill = accent_color,
                             .hover_fill = HIGHLIGHT_COLOR,
                             .hover_text_color = text_on_fill(QString::fromLatin1(HIGHLIGHT_COLOR)),
                             .text_color = accent_text(accent_color).on_fill,
                             .radius = 8},
                            [this] { engine_->start_clicking(); });
    btn_stop = make_button(action_frame, QStringLiteral("btn_stop"), QStringLiteral("STOPP"), big,
                           {.hover_fill = ALERT_HOVER,
                            .hover_text_color = text_on_fill(QString::fromLatin1(ALERT_HOVER)),
                            .text_color = ALERT_COLOR,
                            .border_width = 3,
                            .border_color = ALERT_COLOR,
                            .radius = 8},
                           [this] { engine_->stop_clicking(); });
    btn_start->setFixedHeight(50);
    btn_stop->setFixedHeight(50);
    grid_place(grid, btn_start, 0, 0, {0, 0, 10, 0});
    grid_place(grid, btn_stop, 0, 1, {10, 0, 0, 0});
}

namespace {

// Hold times in tenths of a second, whole numbers, so that every value is one division from exact seconds:
// 1 / 10.0 is exactly the double 0.1, 36000 / 10.0 exactly 3600.
constexpr int TENTHS_MIN = 1;
constexpr int TENTHS_MAX = 36000;
// The bounds exist twice: tenths_of clamps to HOLD_MIN and HOLD_MAX in seconds, hold_step to these
// two in tenths. A change to one pair has to be made in the other.
static_assert(TENTHS_MIN == 1 && TENTHS_MAX == 36000, "HOLD_MIN is 0.1 s and HOLD_MAX 1 h");

// One position per stop, so a drag over the slider's width reaches every one of them.
const std::vector<int>& hold_stops() {
    // Built once, on first use. The loops give 9 + 120 + 58 = 187 stops, in rising order and
    // without repeats, as the binary search in slider_position needs. The last loop starts at 1800
    // because 1200 is already in.
    static const std::vector<int> stops = [] {
        std::vector<int> s;
        for (int t = 1; t < 10; ++t) s.push_back(t);                   // 0.1 s .. 0.9 s
        for (int t = 10; t <= 1200; t += 10) s.push_back(t);           // 1 s .. 2 min
        for (int t = 1800; t <= TENTHS_MAX; t += 600) s.push_back(t);  // 3 min .. 60 min
        return s;
    }();
    return stops;
}

int tenths_of(double seconds) {
    // NaN passes through std::clamp unchanged, and lround has no defined result for it. Infinite
    // values need no such case, as the clamp brings them to a bound.
    if (std::isnan(seconds)) return TENTHS_MIN;
    // Rounded, not cut off: 4.56 s is 45.6 tenths and becomes 46.
    return static_cast<int>(std::lround(std::clamp(seconds, HOLD_MIN, HOLD_MAX) * 10.0));
}

// The arrow step at `tenths` going up, or going down (where a step ends at the border of its range).
int step_up(int tenths) { return tenths < 100 ? 1 : tenths < 1200 ? 10 : 100; }
// At a border the two differ on purpose: from 10.0 s up goes to 11 s and down to 9.9 s; from 2 min
// up goes to 2 min 10 s and down to 1 min 59 s.
int step_down(int tenths) { return tenths <= 100 ? 1 : tenths <= 1200 ? 10 : 100; }

}  // namespace

// Finds the stop nearest to a time, and the lower one when both are equally far. 150 s is 1500
// tenths, 300 from both 1200 and 1800, and gives position 128 (2 min); 160 s is nearer to 1800 and
// gives 129 (3 min). A time that is itself a stop is found exactly.
int QuarnelloNeon::slider_position(double seconds) {
    const int t = tenths_of(seconds);
    const std::vector<int>& stops = hold_stops();
    const auto above = std::lower_bound(stops.begin(), stops.end(), t);
    // There is no stop before the first, so stepping back from it below would leave the list.
    if (above == stops.begin()) return 0;
    if (above == stops.end()) return static_cast<int>(stops.size()) - 1;
    const auto below = above - 1;
    return static_cast<int>((t - *below <= *above - t ? below : above) - stops.begin());
}

double QuarnelloNeon::slider_seconds(int position) {
    const std::vector<int>& stops = hold_stops();
    // Negative positions are raised to 0 before the cast; as an unsigned number -1 would become
    // huge and end at the last stop instead of the first.
    const auto index = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, position)), 0, stops.size() - 1);
    return stops[index] / 10.0;
}

// Moves a time by a number of arrow steps and stops at either bound. The step size is looked up
// again on each round, so a jump may cross into a range with other steps: ten steps up from 9.5 s
// make five of 0.1 s to 10.0 s, then five of 1 s to 15.0 s. With 0 steps the time is only clamped
// and rounded to tenths.
double QuarnelloNeon::hold_step(double seconds, int steps) {
    int t = tenths_of(seconds);
    for (; steps > 0 && t < TENTHS_MAX; --steps) {
        const int s = step_up(t);
        // Integer division drops the remainder: 12.5 s is 125 with a step of 10, so 12 + 1 gives
        // 130, 13 s.
        t = std::min(TENTHS_MAX, (t / s + 1) * s);  // onto the step's grid, from a time between two of its steps
    }
    for (; steps < 0 && t > TENTHS_MIN; ++steps) {
        const int s = step_down(t);
        // Here the division rounds up before one step is taken off: 125 gives 13 - 1 and so 120,
        // while 130, already on the grid, also gives 13 - 1 and goes a full step down.
        t = std::max(TENTHS_MIN, ((t + s - 1) / s - 1) * s);
    }
    return t / 10.0;
}

// Read from the state, not from the slider, whose position knows only stops: at 5.3 s the handle
// stands at 5 s, and stepping from there would lose the three tenths.
double QuarnelloNeon::slider_value() const { return state_.hold_duration; }

void QuarnelloNeon::set_hold_time(double seconds) {
    on_slider_change(seconds);
    // Without the block, moving the handle would send its stop back as the new time. Going from
    // 5.5 s to 5.6 s moves the handle from 5 s to 6 s, and valueChanged would then turn 5.6 into
    // 6.0.
    const QSignalBlocker quiet(slider);
    slider->setValue(slider_position(state_.hold_duration));
}

// Expects a wheel or a key event, since whatever is not a wheel event is cast to QKeyEvent. True
// means the event is used up, false leaves it to the slider's own handling.
bool QuarnelloNeon::slider_key(QEvent* event) {
    int steps = 0;
    if (event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // One notch of a common wheel is 120, so 240 makes two steps. Finer devices send less, and
        // the sign alone then counts as one step: 30 gives 1, -30 gives -1. A purely sideways turn
        // has 0 here, changes nothing and is still used up.
        steps = delta / 120 != 0 ? delta / 120 : (delta > 0) - (delta < 0);
    } else {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Right:
            case Qt::Key_Up:
                steps = 1;
                break;
            case Qt::Key_Left:
            case Qt::Key_Down:
                steps = -1;
                break;
            case Qt::Key_PageUp:
                steps = 10;
                break;
            case Qt::Key_PageDown:
                steps = -10;
                break;
            case Qt::Key_Home:
                // Home and End set the bound directly, without going through steps.
                guarded("slider", [&] { set_hold_time(HOLD_MIN); });
                return true;
            case Qt::Key_End:
                guarded("slider", [&] { set_hold_time(HOLD_MAX); });
                return true;
            default:
                // Other keys, Tab among them, keep their usual effect.
                return false;
        }
    }
    // The steps start from the exact time in the state, and set_hold_time then moves the handle to
    // match.
    if (steps != 0) guarded("slider", [&] { set_hold_time(hold_step(slider_value(), steps)); });
    return true;
}

// The interval texts that refuse every start show it in the borders while the text stays: the field at fault, or
// all four where no time was given at all. The number rules follow the language, so a switch marks them again.
void QuarnelloNeon::mark_interval_fields() {
    const NumberStyle style = state_.number_style();
    // True only for a zero interval with no single field named.
    const bool no_time = state_.interval_problem() == IntervalProblem{IntervalFault::zero, std::nullopt};
    for (QLineEdit* entry : {e_h, e_m, e_s, e_ms}) {
        if (entry == nullptr) continue;  // still being built
        // Each field is also checked by itself, from the text it shows, so two faulty fields are
        // both marked.
        const bool fault = no_time || check_interval_field(entry->text().toStdString(), style).has_value();
        // The accent colour is put back on sound fields, which clears the mark as soon as the text
        // is corrected.
        set_border_color(entry, fault ? QString::fromLatin1(ALERT_COLOR) : accent_color);
    }
}

}  // namespace qn
