#include "ui/quarnello_neon.h"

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
#include "ui/accessible_leaf.h"
#include "ui/key_capture.h"
#include "ui/neon_menu.h"
#include "ui/neon_style.h"
#include "ui/own_input_event_filter.h"
#include "ui/placement.h"

namespace qn {
namespace {

constexpr char WINDOW_TITLE[] = "Quarnello NEON";
constexpr int WINDOW_WIDTH = 850;
constexpr int WINDOW_HEIGHT = 550;
constexpr double WINDOW_OPACITY = 0.9;
constexpr char LOGO_TEXT[] = "Quarnello";

// The settings and hotkey cards are this much taller than what they hold, split above and below so their content
// sits in the middle. Room at the sides would add only to a width the card never keeps, stretched as it is across
// the main area. A frame's stylesheet border already insets its layout, so no margin repeats the border.
constexpr int CARD_INNER_PAD_Y = 15;
constexpr int CARD_INNER_PAD_TOP = CARD_INNER_PAD_Y / 2;

void set_card_inner_padding(QBoxLayout* layout) {
    layout->setContentsMargins(0, CARD_INNER_PAD_TOP, 0, CARD_INNER_PAD_Y - CARD_INNER_PAD_TOP);
}

constexpr int TOAST_X = 20;
constexpr int TOAST_HIDDEN_Y = 600;
constexpr int TOAST_TURN_Y = 480;
constexpr int TOAST_STEP = 5;
constexpr int TOAST_STEP_MS = 10;
constexpr int TOAST_REST_MS = 3500;

// Accessible names the string tables do not have: what a screen reader says for controls that show a symbol.
struct AccessibleTexts {
    const char* clear_start;
    const char* reset_start;
    const char* clear_stop;
    const char* reset_stop;
    const char* language;
    const char* mouse_button;
    const char* action_key;
    const char* start;
    const char* stop;
    const char* key_field_help;
    std::array<const char*, 6> colors;  // in the order of NEON_COLORS
};
constexpr AccessibleTexts ACCESSIBLE_DE{"Start Taste leeren",
                                        "Start Taste zurücksetzen",
                                        "Stopp Taste leeren",
                                        "Stopp Taste zurücksetzen",
                                        "Sprache",
                                        "Maustaste",
                                        "Aktionstaste",
                                        "Start",
                                        "Stopp",
                                        "Nimmt jede Taste auf, auch Tab; ein Klick woanders verlässt das Feld.",
                                        {"Marineblau", "Cyan", "Indigo", "Violett", "Rot", "Grün"}};
constexpr AccessibleTexts ACCESSIBLE_EN{"Clear start key",
                                        "Reset start key",
                                        "Clear stop key",
                                        "Reset stop key",
                                        "Language",
                                        "Mouse button",
                                        "Action key",
                                        "Start",
                                        "Stop",
                                        "Takes any key, Tab included; click elsewhere to leave the field.",
                                        {"Navy blue", "Cyan", "Indigo", "Violet", "Red", "Green"}};

const AccessibleTexts& accessible_texts(const std::string& lang) {
    return lang == LANG_EN ? ACCESSIBLE_EN : ACCESSIBLE_DE;
}

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString upper(const std::string& key) { return qs(key_upper(key)); }

std::array<QString, 6> make_neon_colors() {
    std::array<QString, 6> colors;
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = QString::fromLatin1(NEON_COLORS[i]);
    return colors;
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& color) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    set_look(label, {.text_color = color});
    return label;
}

QFrame* make_plain_frame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

template <typename Layout>
Layout* bare_layout(QWidget* owner) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction

QuarnelloNeon::OpenedBackend QuarnelloNeon::open_platform_backend() {
    try {
        return {create_platform_backend(), {}};
    } catch (const PlatformError& e) {
        const QString reason = QString::fromUtf8(e.what());
        return {create_unavailable_backend(e.what()), reason};
    }
}

QuarnelloNeon::QuarnelloNeon() : QuarnelloNeon(open_platform_backend()) {}

QuarnelloNeon::QuarnelloNeon(OpenedBackend opened)
    : QuarnelloNeon(std::move(opened.backend), std::move(opened.problem)) {}

QuarnelloNeon::QuarnelloNeon(PlatformBackend backend, QString platform_problem)
    : neon_colors(make_neon_colors()),
      accent_color(neon_colors[0]),
      backend_(std::move(backend)),
      platform_problem_(std::move(platform_problem)) {
    // Precise: Qt makes longer timers coarse, which may fire the toast's rest of 3.5 s up to 5 % early.
    schedule = [this](int ms, std::function<void()> fn) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [timer, fn = std::move(fn)] {
            timer->deleteLater();
            fn();
        });
        timer->start(ms);
    };

    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG_COLOR));
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(WINDOW_OPACITY);

    engine_ =
        std::make_unique<ActionEngine>(state_, *this, *backend_.synthesizer, *backend_.listener, *backend_.waiter);
    border_frames.clear();

    // The window keeps the focus until the user moves it, so no control starts out marked as focused.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);

    build_window();
    build_color_picker();
    switch_tab(Mode::mouse_clicker);
    set_tab_order();
    update_accessible_names();
    if (!platform_problem_.isEmpty()) show_platform_problem();
    // A key pressed in a key field is being assigned, not used: the global keys wait while one has the focus.
    // When the window loses the activation the focus widget becomes none, so they work from other programs.
    focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        engine_->set_hotkeys_paused(now != nullptr && (now == e_start || now == e_stop || now == key_target_entry));
    });
    if (backend_.own_input) {
        own_input_filter_ = std::make_unique<OwnInputEventFilter>(*backend_.own_input);
        qApp->installNativeEventFilter(own_input_filter_.get());
    }
    start_threads();
}

// The children are deleted after the members, and deleting a focused field changes the focus once more.
QuarnelloNeon::~QuarnelloNeon() {
    disconnect(focus_watch_);
    if (own_input_filter_) qApp->removeNativeEventFilter(own_input_filter_.get());
    shutdown();
}

void QuarnelloNeon::build_window() {
    auto* grid = bare_layout<QGridLayout>(this);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    sidebar = make_plain_frame(this, "sidebar");
    sidebar->setFixedWidth(220);
    set_look(sidebar, {.fill = SIDEBAR_COLOR, .border_width = 3, .border_color = accent_color, .radius = 0});
    grid->addWidget(sidebar, 0, 0);
    border_frames.push_back(sidebar);
    build_sidebar();

    main_area = make_plain_frame(this, "main_area");
    grid->addWidget(main_area, 0, 1);
    build_main_area();

    build_toast();
}

void QuarnelloNeon::build_sidebar() {
    sidebar_grid_ = bare_layout<QGridLayout>(sidebar);
    sidebar_grid_->setRowStretch(6, 1);

    logo_frame = make_plain_frame(sidebar, "logo_frame");
    make_accessible_leaf(logo_frame, QString::fromLatin1(LOGO_TEXT));
    grid_place(sidebar_grid_, logo_frame, 0, 0, {20, 30, 20, 40}, Qt::AlignLeft);
    auto* logo_row = bare_layout<QHBoxLayout>(logo_frame);
    const QString logo = QString::fromLatin1(LOGO_TEXT);
    for (int i = 0; i < logo.size(); ++i) {
        auto* letter = make_label(logo_frame, logo.mid(i, 1), make_font(FONT_LOGO, 32), logo_color(i, logo.size()));
        letter->setObjectName(QStringLiteral("logo_%1").arg(i));
        logo_row->addWidget(letter);
        logo_labels.push_back(letter);
    }

    btn_mc =
        create_nav_button(qs(qn::tr(LANG_DE, "tab_mouse_clicker")), 1, [this] { switch_tab(Mode::mouse_clicker); });
    btn_mh = create_nav_button(qs(qn::tr(LANG_DE, "tab_mouse_holder")), 2, [this] { switch_tab(Mode::mouse_holder); });
    btn_kc = create_nav_button(qs(qn::tr(LANG_DE, "tab_key_clicker")), 3, [this] { switch_tab(Mode::key_clicker); });
    btn_kh = create_nav_button(qs(qn::tr(LANG_DE, "tab_key_holder")), 4, [this] { switch_tab(Mode::key_holder); });
    btn_mc->setObjectName(QStringLiteral("btn_mc"));
    btn_mh->setObjectName(QStringLiteral("btn_mh"));
    btn_kc->setObjectName(QStringLiteral("btn_kc"));
    btn_kh->setObjectName(QStringLiteral("btn_kh"));

    lbl_color = make_label(sidebar, qs(qn::tr(LANG_DE, "lbl_color")), make_font(FONT_HEADING, 12), TEXT_SUB);
    lbl_color->setObjectName(QStringLiteral("lbl_color"));
    grid_place(sidebar_grid_, lbl_color, 7, 0, {20, 0, 20, 5}, Qt::AlignLeft);

    color_frame = make_plain_frame(sidebar, "color_frame");
    grid_place(sidebar_grid_, color_frame, 8, 0, {20, 0, 20, 20}, Qt::AlignLeft);
    color_btns.clear();

    lang_var.set(qs(LANG_DE));
    lang_menu = make_menu(sidebar, "lang_menu", {qs(LANG_DE), qs(LANG_EN)}, lang_var);
    connect(lang_menu, &QComboBox::textActivated, this, [this](const QString& text) {
        lang_var.set(text);
        guarded("language", [&] { change_language(text); });
    });
    grid_place(sidebar_grid_, lang_menu, 9, 0, {20, 0, 20, 20});
}

QPushButton* QuarnelloNeon::make_button(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                                        const Look& look, std::function<void()> cmd) {
    auto* btn = new QPushButton(text, parent);
    btn->setObjectName(name);
    btn->setFont(font);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFocusPolicy(Qt::StrongFocus);  // also where the platform's buttons take no Tab focus
    set_look(btn, look);
    connect(btn, &QPushButton::clicked, this,
            [this, btn, cmd = std::move(cmd)] { guarded(btn->objectName().toUtf8().constData(), cmd); });
    return btn;
}

NeonMenu* QuarnelloNeon::make_menu(QWidget* parent, const char* name, const QStringList& entries, TextVar& var) {
    auto* menu = new NeonMenu(parent);
    menu->setObjectName(QLatin1String(name));
    menu->addItems(entries);
    menu->setFont(make_font(FONT_BODY, 13, true));
    menu->setCursor(Qt::PointingHandCursor);
    set_look(menu, {.fill = ENTRY_COLOR, .hover_fill = ENTRY_HOVER, .arrow_color = ENTRY_COLOR});
    // Setting the value shows it without counting as the user's choice.
    var.bind([menu](const QString& text) {
        const QSignalBlocker quiet(menu);
        menu->setCurrentText(text);
    });
    return menu;
}

QPushButton* QuarnelloNeon::create_nav_button(const QString& text, int row, std::function<void()> cmd) {
    auto* btn = make_button(sidebar, {}, text, make_font(FONT_BODY, 15, true),
                            {.hover_fill = NAV_HOVER, .text_color = TEXT_SUB, .text_left = true}, std::move(cmd));
    btn->setFixedHeight(40);
    grid_place(sidebar_grid_, btn, row, 0, pad_xy(15, 5));
    btn->installEventFilter(this);
    nav_buttons_.push_back(btn);
    return btn;
}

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
    platform_notice_lbl->hide();
    grid->setRowStretch(7, 1);  // the rows keep their natural height; the room left over stays below them
}

QFrame* QuarnelloNeon::create_neon_card() {
    auto* card = make_plain_frame(main_area, "");
    set_look(card, {.fill = CARD_COLOR, .border_width = 2, .border_color = accent_color, .radius = 10});
    border_frames.push_back(card);
    return card;
}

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
    set_look(entry, {.fill = ENTRY_COLOR, .text_color = accent_color, .border_width = 2, .border_color = accent_color});
    entry->setText(default_text);
    stack(column, entry, {0, 2, 0, 0});

    add_entry_hover(entry);
    border_frames.push_back(entry);
    return {entry, caption};
}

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
    fields->addStretch(1);
    const std::pair<QLineEdit*, const char*> names[] = {{e_ms, "e_ms"}, {e_s, "e_s"}, {e_m, "e_m"}, {e_h, "e_h"}};
    for (auto [entry, name] : names) {
        entry->setObjectName(QLatin1String(name));
    }
    connect(e_h, &QLineEdit::textChanged, this, [this](const QString& t) { state_.set_interval_h(t.toStdString()); });
    connect(e_m, &QLineEdit::textChanged, this, [this](const QString& t) { state_.set_interval_m(t.toStdString()); });
    connect(e_s, &QLineEdit::textChanged, this, [this](const QString& t) { state_.set_interval_s(t.toStdString()); });
    connect(e_ms, &QLineEdit::textChanged, this, [this](const QString& t) { state_.set_interval_ms(t.toStdString()); });
    frame_clicker->hide();

    frame_holder = make_plain_frame(interval_container, "frame_holder");
    auto* holder = bare_layout<QVBoxLayout>(frame_holder);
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
    slider->setRange(slider_position(HOLD_MIN), slider_position(HOLD_MAX));
    slider->setSingleStep(100);   // 0.1 s per arrow key
    slider->setPageStep(60'000);  // a minute per page key
    slider->setValue(slider_position(5.0));
    slider->setCursor(Qt::PointingHandCursor);
    slider->setFocusPolicy(Qt::StrongFocus);
    set_look(slider,
             {.handle_color = accent_color, .progress_color = accent_color, .handle_hover_color = HIGHLIGHT_COLOR});
    connect(slider, &QSlider::valueChanged, this,
            [this](int position) { guarded("slider", [&] { on_slider_change(slider_seconds(position)); }); });
    stack(holder, slider, pad_xy(15, 5));
    frame_holder->hide();
}

QLineEdit* QuarnelloNeon::make_key_entry(QWidget* parent, const char* name, FieldType field) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QLatin1String(name));
    entry->setFont(make_font(FONT_CODE, 16));
    entry->setAlignment(Qt::AlignCenter);
    set_look(entry, {.fill = ENTRY_COLOR, .text_color = accent_color, .border_width = 2, .border_color = accent_color});
    // Only the key rules write these fields: no pasting, dropping or input-method text.
    entry->setContextMenuPolicy(Qt::NoContextMenu);
    entry->setAcceptDrops(false);
    entry->setAttribute(Qt::WA_InputMethodEnabled, false);
    entry->installEventFilter(this);
    key_fields_.emplace_back(entry, field);
    return entry;
}

void QuarnelloNeon::build_settings_card() {
    card_settings = create_neon_card();
    card_settings->setObjectName(QStringLiteral("card_settings"));
    settings_box_ = bare_layout<QHBoxLayout>(card_settings);
    set_card_inner_padding(settings_box_);

    mouse_btn_var.set(QStringLiteral("Links"));
    mouse_dropdown =
        make_menu(card_settings, "mouse_dropdown",
                  {QStringLiteral("Links"), QStringLiteral("Rechts"), QStringLiteral("Mitte")}, mouse_btn_var);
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

    key_holder_lbl = make_label(card_settings, QStringLiteral("Keine Tasten"), make_font(FONT_CODE, 14), accent_color);
    key_holder_lbl->setObjectName(QStringLiteral("key_holder_lbl"));
    // The list has no length limit and the window no spare width: a long one breaks onto more lines of the card
    // rather than being cut off at the Reset button.
    key_holder_lbl->setWordWrap(true);
    key_holder_lbl->hide();

    key_holder_btn = make_button(
        card_settings, QStringLiteral("key_holder_btn"), qs(qn::tr(LANG_DE, "btn_reset")),
        make_font(FONT_BODY, 13, true),
        {.hover_fill = ENTRY_HOVER, .text_color = accent_color, .border_width = 2, .border_color = accent_color},
        [this] {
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

        const FieldType field = c.field;
        const Look small_look{.fill = ENTRY_COLOR, .hover_fill = ENTRY_HOVER};
        c.clear =
            make_button(c.row, QLatin1String(c.clear_name), clear_text, make_font({}, 14), small_look, [this, field] {
                clear_single_hotkey(state_, field);
                update_hotkey_ui();
            });
        c.reset =
            make_button(c.row, QLatin1String(c.reset_name), reset_text, make_font({}, 14), small_look, [this, field] {
                if (auto message = reset_single_hotkey(state_, field)) {
                    show_toast(qs(*message));
                } else {
                    update_hotkey_ui();
                }
            });
        for (QPushButton* small : {c.clear, c.reset}) {
            small->setFixedWidth(30);
            small->setMinimumHeight(32);
            stack(row, small, {5, 0, 0, 0});
        }
    }
}

void QuarnelloNeon::build_action_row() {
    action_frame = make_plain_frame(main_area, "action_frame");
    auto* grid = bare_layout<QGridLayout>(action_frame);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    const QFont big = make_font(FONT_HEADING, 18);
    btn_start =
        make_button(action_frame, QStringLiteral("btn_start"), QStringLiteral("START"), big,
                    {.fill = accent_color, .hover_fill = HIGHLIGHT_COLOR, .text_color = ON_ACCENT_TEXT, .radius = 8},
                    [this] { engine_->start_clicking(); });
    btn_stop = make_button(action_frame, QStringLiteral("btn_stop"), QStringLiteral("STOPP"), big,
                           {.hover_fill = ALERT_HOVER,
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

void QuarnelloNeon::build_toast() {
    toast_frame = make_plain_frame(this, "toast_frame");
    toast_frame->setFixedSize(500, 50);
    set_look(toast_frame, {.fill = TOAST_FILL, .border_width = 3, .border_color = ALERT_COLOR, .radius = 8});
    auto* box = bare_layout<QVBoxLayout>(toast_frame);
    box->setContentsMargins(3, 3, 3, 3);
    toast_label = make_label(toast_frame, {}, make_font(FONT_BODY, 13, true), ALERT_COLOR);
    toast_label->setObjectName(QStringLiteral("toast_label"));
    toast_label->setWordWrap(true);
    toast_label->setFixedWidth(480);  // the wrap width
    toast_label->setAlignment(Qt::AlignCenter);
    box->addWidget(toast_label, 0, Qt::AlignCenter);
    toast_frame->hide();
    toast_active = false;
}

void QuarnelloNeon::set_tab_order() {
    std::vector<QWidget*> chain(nav_buttons_.begin(), nav_buttons_.end());
    chain.insert(chain.end(), color_btns.begin(), color_btns.end());
    for (QWidget* w : std::initializer_list<QWidget*>{
             lang_menu, e_h, e_m, e_s, e_ms, slider, mouse_dropdown, key_target_entry, key_holder_btn, e_start,
             btn_clear_start, btn_reset_start, e_stop, btn_clear_stop, btn_reset_stop, btn_start, btn_stop}) {
        chain.push_back(w);
    }
    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void QuarnelloNeon::start_threads() {
    try {
        engine_->start_threads();
    } catch (const PlatformError& e) {
        // The listener could not start: START and STOPP still work, the global keys do not.
        show_listener_lost(e.what());
    }
}

void QuarnelloNeon::show_platform_problem() {
    std::cerr << "Quarnello NEON: " << platform_problem_.toStdString() << '\n';
    platform_notice_lbl->setText(QStringLiteral("\u26A0 ") + platform_problem_);
    platform_notice_lbl->setToolTip(platform_problem_);
    platform_notice_lbl->setAccessibleName(platform_problem_);
    platform_notice_lbl->show();
}

// ---------------------------------------------------------------------------------------------------------------
// Shutdown and events

void QuarnelloNeon::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    guarded("shutdown", [&] { engine_->shutdown(); });
}

void QuarnelloNeon::closeEvent(QCloseEvent* event) {
    shutdown();
    event->accept();
}

void QuarnelloNeon::mousePressEvent(QMouseEvent* event) {
    // A click on the background takes the keyboard focus back to the window: with a click on another control,
    // the way out of a key field, since those fields take every key.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool QuarnelloNeon::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    for (auto [field_widget, field] : key_fields_) {
        if (watched != field_widget) continue;
        if (type == QEvent::ShortcutOverride) {
            event->accept();  // every key goes to the field, none to a shortcut
            return true;
        }
        if (type == QEvent::KeyPress) {
            const auto* press = static_cast<QKeyEvent*>(event);
            // A held key repeats; it was one press, and in Key Holder a repeat would be refused with a toast.
            if (press->isAutoRepeat()) return true;
            const KeyEvent key = key_event_from(*press, current_native_key_kind());
            guarded("key capture", [&] { on_key_capture(field, key); });
            return true;
        }
        if (type == QEvent::KeyRelease || type == QEvent::InputMethod) return true;
        // X11's middle-click paste would type the selection into the field.
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            return true;
        }
    }
    if (type == QEvent::Enter || type == QEvent::Leave) {
        const bool enter = type == QEvent::Enter;
        for (auto* entry : hover_entries_) {
            if (watched == entry) set_fill(entry, QString::fromLatin1(enter ? ENTRY_HOVER : ENTRY_COLOR));
        }
        for (auto* nav : nav_buttons_) {
            if (watched == nav) enter ? on_nav_hover(nav) : on_nav_leave(nav);
        }
        for (std::size_t i = 0; i < color_btns.size(); ++i) {
            if (watched == color_btns[i]) {
                enter ? on_color_hover(color_btns[i], neon_colors[i]) : on_color_leave(color_btns[i], neon_colors[i]);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool QuarnelloNeon::guarded(const char* what, const std::function<void()>& fn) noexcept {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        std::cerr << "Quarnello NEON: " << what << ": " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Quarnello NEON: " << what << ": unknown failure\n";
    }
    return false;
}

bool QuarnelloNeon::stop_before_switch() {
    return guarded("stop", [&] { engine_->stop_clicking(); });
}

QString QuarnelloNeon::text_of(const char* key) const { return qs(qn::tr(state_.current_lang, key)); }

// ---------------------------------------------------------------------------------------------------------------
// EngineView

void QuarnelloNeon::show_active() {
    status_lbl->setText(text_of("status_active"));
    set_text_color(status_lbl, accent_color);
    set_fill(btn_start, QString::fromLatin1(HIGHLIGHT_COLOR));
}

void QuarnelloNeon::show_stopped() {
    status_lbl->setText(text_of("status_stopped"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
    set_fill(btn_start, accent_color);
    time_left_var.set(text_of("time_left_empty"));
}

void QuarnelloNeon::show_time_left(const std::string& text) { time_left_var.set(qs(text)); }

void QuarnelloNeon::show_start_failed() {
    status_lbl->setText(text_of("status_start_failed"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::show_stop_failed() {
    status_lbl->setText(text_of("status_stop_failed"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::show_listener_lost(const std::string& reason) {
    if (!platform_problem_.isEmpty()) return;  // the first problem stays on screen
    platform_problem_ = qs(reason);
    show_platform_problem();
}

void QuarnelloNeon::post_to_ui(std::function<void()> task) {
    // Queued events keep their order and are dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            if (!shut_down_) guarded("posted task", task);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------------------
// Views

void QuarnelloNeon::switch_tab(Mode tab_name) {
    // The stop runs while the old mode is current, so it releases what that mode holds. A failed one leaves
    // the view as it is: the old mode still runs.
    if (!stop_before_switch()) return;
    state_.set_current_tab(tab_name);
    reset_nav();

    take_out(mouse_dropdown);
    take_out(key_target_entry);
    take_out(key_holder_lbl);
    take_out(key_holder_btn);
    while (QLayoutItem* item = settings_box_->takeAt(0)) delete item;  // spacers of the last placement

    if (is_holder(tab_name)) {
        take_out(frame_clicker);
        stack(interval_box_, frame_holder, {}, 1);
        lbl_interval->setText(text_of("duration_title"));
        time_left_var.set(text_of("time_left_empty"));
    } else {
        take_out(frame_holder);
        stack(interval_box_, frame_clicker, {}, 1);
        lbl_interval->setText(text_of("interval_title"));
    }

    const QString selected_fill = accent_color;
    auto select = [&](QPushButton* btn) {
        update_look(btn, [&](Look& l) {
            l.fill = selected_fill;
            // Under the pointer the dark hover colour would leave the black text unreadable and the choice unseen.
            l.hover_fill = selected_fill;
            l.text_color = QString::fromLatin1(ON_ACCENT_TEXT);
        });
    };
    switch (tab_name) {
        case Mode::mouse_clicker:
        case Mode::mouse_holder:
            select(tab_name == Mode::mouse_clicker ? btn_mc : btn_mh);
            header_lbl->setText(text_of(tab_name == Mode::mouse_clicker ? "tab_mouse_clicker" : "tab_mouse_holder"));
            stack(settings_box_, mouse_dropdown, pad_xy(15, 10), 1);
            break;
        case Mode::key_clicker:
            select(btn_kc);
            header_lbl->setText(text_of("tab_key_clicker"));
            key_target_entry->setMaximumWidth(QWIDGETSIZE_MAX);
            stack(settings_box_, key_target_entry, pad_xy(15, 10), 1);
            key_target_entry->setText(upper(state_.target_key));
            break;
        case Mode::key_holder:
            select(btn_kh);
            header_lbl->setText(text_of("tab_key_holder"));
            key_target_entry->setMaximumWidth(key_target_entry->minimumWidth());
            stack(settings_box_, key_target_entry, pad_xy(15, 10), 0);
            key_target_entry->clear();
            // The label takes the room up to the button, which a wrapped list needs to know where to break.
            stack(settings_box_, key_holder_lbl, pad_x(15), 1, Qt::AlignVCenter);
            stack(settings_box_, key_holder_btn, pad_x(15), 0, Qt::AlignVCenter);
            update_holder_lbl();
            break;
    }
    update_hotkey_ui();
}

void QuarnelloNeon::reset_nav() {
    for (auto* btn : {btn_mc, btn_mh, btn_kc, btn_kh}) {
        update_look(btn, [](Look& l) {
            l.fill.clear();
            l.hover_fill = QString::fromLatin1(NAV_HOVER);
            l.text_color = QString::fromLatin1(TEXT_SUB);
        });
    }
}

void QuarnelloNeon::update_hotkey_ui() {
    const HotkeyPair& keys = state_.hotkeys[mode_index(state_.current_tab)];
    auto shown = [&](const KeyText& key) { return key.empty() ? text_of("keys_none") : upper(key); };
    lbl_hk_start->setText(text_of("start_key_lbl"));
    e_start->clear();
    e_start->setText(shown(keys[START_KEY]));
    lbl_hk_stop->setText(text_of("stop_key_lbl"));
    e_stop->clear();
    e_stop->setText(shown(keys[STOP_KEY]));
    update_accessible_names();
}

void QuarnelloNeon::update_holder_lbl() {
    QString keys;
    if (state_.holder_keys.empty()) {
        keys = text_of("keys_none");
    } else {
        std::string joined;
        for (const KeyText& k : state_.holder_keys) {
            if (!joined.empty()) joined += ", ";
            joined += k;
        }
        keys = upper(joined);
    }
    key_holder_lbl->setText(text_of("keys_held") + keys);
}

void QuarnelloNeon::on_slider_change(double val) {
    state_.set_hold_duration(val);
    // The stored value, which the writer keeps within the slider's range: label and hold always agree.
    const double held = state_.hold_duration;
    slider_val_var.set(qs(fill(qn::tr(state_.current_lang, "duration_lbl"), {{"time", format_time_str(held)}})));
}

void QuarnelloNeon::change_language(const QString& lang) {
    const std::string name = lang.toStdString();
    if (name != LANG_DE && name != LANG_EN) return;  // the menu offers no other
    // The stop comes first, so a failed one leaves the whole window in the language still in use.
    const bool was_running = state_.clicking;
    if (!stop_before_switch()) {
        lang_var.set(qs(state_.current_lang));
        return;
    }
    state_.set_current_lang(name);
    if (lang_var.get() != lang) lang_var.set(lang);

    btn_mc->setText(text_of("tab_mouse_clicker"));
    btn_mh->setText(text_of("tab_mouse_holder"));
    btn_kc->setText(text_of("tab_key_clicker"));
    btn_kh->setText(text_of("tab_key_holder"));
    lbl_color->setText(text_of("lbl_color"));
    lbl_h->setText(text_of("std"));
    lbl_m->setText(text_of("min"));
    lbl_s->setText(text_of("sek"));
    lbl_ms->setText(text_of("ms"));
    key_holder_btn->setText(text_of("btn_reset"));
    if (was_running) {
        show_stopped();  // the stop's text, now in the new language
    } else {
        status_lbl->setText(text_of("status_ready"));  // its colour stays
    }

    on_slider_change(slider_value());
    switch_tab(state_.current_tab);
    update_accessible_names();
}

void QuarnelloNeon::update_accessible_names() {
    const AccessibleTexts& a = accessible_texts(state_.current_lang);
    for (auto* nav : nav_buttons_) nav->setAccessibleName(nav->text());
    for (auto [entry, caption] : {std::pair{e_h, lbl_h}, {e_m, lbl_m}, {e_s, lbl_s}, {e_ms, lbl_ms}}) {
        entry->setAccessibleName(caption->text());
    }
    e_start->setAccessibleName(lbl_hk_start->text());
    e_stop->setAccessibleName(lbl_hk_stop->text());
    key_target_entry->setAccessibleName(QString::fromUtf8(a.action_key));
    for (auto [field, kind] : key_fields_) field->setAccessibleDescription(QString::fromUtf8(a.key_field_help));
    btn_clear_start->setAccessibleName(QString::fromUtf8(a.clear_start));
    btn_reset_start->setAccessibleName(QString::fromUtf8(a.reset_start));
    btn_clear_stop->setAccessibleName(QString::fromUtf8(a.clear_stop));
    btn_reset_stop->setAccessibleName(QString::fromUtf8(a.reset_stop));
    for (std::size_t i = 0; i < color_btns.size(); ++i) {
        color_btns[i]->setAccessibleName(QString::fromUtf8(a.colors[i]));
    }
    lang_menu->setAccessibleName(QString::fromUtf8(a.language));
    mouse_dropdown->setAccessibleName(QString::fromUtf8(a.mouse_button));
    slider->setAccessibleName(text_of("duration_title"));
    key_holder_btn->setAccessibleName(key_holder_btn->text());
    btn_start->setAccessibleName(QString::fromUtf8(a.start));
    btn_stop->setAccessibleName(QString::fromUtf8(a.stop));
}

// ---------------------------------------------------------------------------------------------------------------
// Slider

int QuarnelloNeon::slider_position(double seconds) {
    const double clamped = std::isnan(seconds) ? HOLD_MIN : std::clamp(seconds, HOLD_MIN, HOLD_MAX);
    return static_cast<int>(std::lround(clamped * 1000.0)) - static_cast<int>(std::lround(HOLD_MIN * 1000.0));
}

double QuarnelloNeon::slider_seconds(int position) {
    // Whole milliseconds divided once: 100 / 1000.0 is exactly the double 0.1, 3'600'000 / 1000.0 exactly 3600.
    return static_cast<double>(position + std::lround(HOLD_MIN * 1000.0)) / 1000.0;
}

double QuarnelloNeon::slider_value() const { return slider_seconds(slider->value()); }

// ---------------------------------------------------------------------------------------------------------------
// Accent colour and pointer feedback

void QuarnelloNeon::build_color_picker() {
    auto* grid = bare_layout<QGridLayout>(color_frame);
    for (std::size_t i = 0; i < neon_colors.size(); ++i) {
        const QString color = neon_colors[i];
        auto* swatch = make_button(color_frame, QStringLiteral("swatch_%1").arg(i), {}, font(),
                                   {.fill = color, .hover_fill = color, .border_width = 0, .radius = 11},
                                   [this, color, i] { set_color(color, color_btns[i]); });
        swatch->setFixedSize(22, 22);
        grid_place(grid, swatch, 0, static_cast<int>(i), pad_x(4));
        swatch->installEventFilter(this);
        color_btns.push_back(swatch);
    }
    set_color(accent_color, color_btns.front());
}

void QuarnelloNeon::set_color(const QString& new_color, QPushButton* active_btn) {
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
    set_fill(btn_start, accent_color);
    for (QWidget* w : std::initializer_list<QWidget*>{key_target_entry, e_start, e_stop, key_holder_lbl}) {
        set_text_color(w, accent_color);
    }
    update_look(key_holder_btn, [&](Look& l) {
        l.text_color = accent_color;
        l.border_color = accent_color;
    });
    for (QWidget* w : border_frames) set_border_color(w, accent_color);
    switch_tab(state_.current_tab);
}

void QuarnelloNeon::on_color_hover(QPushButton* btn, const QString& col) {
    if (accent_color != col) set_border(btn, 2, QString::fromLatin1(SWATCH_POINTED));
}

void QuarnelloNeon::on_color_leave(QPushButton* btn, const QString& col) {
    if (accent_color != col) set_border_width(btn, 0);
}

void QuarnelloNeon::on_nav_hover(QPushButton* btn) {
    if (fill_of(btn).isEmpty()) set_text_color(btn, accent_color);
}

void QuarnelloNeon::on_nav_leave(QPushButton* btn) {
    if (fill_of(btn).isEmpty()) set_text_color(btn, QString::fromLatin1(TEXT_SUB));
}

void QuarnelloNeon::add_entry_hover(QLineEdit* entry_widget) {
    entry_widget->installEventFilter(this);
    hover_entries_.push_back(entry_widget);
}

// ---------------------------------------------------------------------------------------------------------------
// Key fields and toast

void QuarnelloNeon::on_key_capture(FieldType field, const KeyEvent& event) {
    QLineEdit* entry = field == FieldType::start ? e_start : field == FieldType::stop ? e_stop : key_target_entry;
    const KeyText key = key_text_of(event);
    const HotkeyPair& hotkeys = state_.hotkeys[mode_index(state_.current_tab)];
    const std::string before = key_upper(field == FieldType::target  ? state_.target_key
                                         : field == FieldType::start ? hotkeys[START_KEY]
                                                                     : hotkeys[STOP_KEY]);
    const CaptureOutcome outcome = capture_key(state_, event, field);
    // The global keys wait while a field has the focus; a press the field did not make its new key may still
    // be the stop key, which must work wherever the focus is.
    const bool taken = outcome.kind == CaptureOutcome::Kind::appended ||
                       (outcome.kind == CaptureOutcome::Kind::stored && outcome.text != before);
    switch (outcome.kind) {
        case CaptureOutcome::Kind::refused:
            show_toast(qs(outcome.text));
            break;
        case CaptureOutcome::Kind::stored:
            entry->setText(qs(outcome.text));
            break;
        case CaptureOutcome::Kind::appended:
            update_holder_lbl();
            entry->clear();
            break;
        case CaptureOutcome::Kind::ignored:
            break;
    }
    if (!taken && !key.empty()) engine_->dispatch_field_key(key_lower(key));
}

void QuarnelloNeon::show_toast(const QString& message) {
    if (toast_active) return;
    toast_active = true;
    toast_label->setText(message);
    toast_frame->raise();
    toast_frame->move(TOAST_X, TOAST_HIDDEN_Y);
    toast_frame->show();
    schedule(TOAST_STEP_MS, [this] { slide_up(TOAST_HIDDEN_Y); });
}

void QuarnelloNeon::slide_up(int y) {
    if (y > TOAST_TURN_Y) {
        toast_frame->move(TOAST_X, y);
        schedule(TOAST_STEP_MS, [this, y] { slide_up(y - TOAST_STEP); });
    } else {
        schedule(TOAST_REST_MS, [this] { slide_down(TOAST_TURN_Y); });
    }
}

void QuarnelloNeon::slide_down(int y) {
    if (y < TOAST_HIDDEN_Y) {
        toast_frame->move(TOAST_X, y);
        schedule(TOAST_STEP_MS, [this, y] { slide_down(y + TOAST_STEP); });
    } else {
        toast_frame->hide();
        toast_active = false;
    }
}

}  // namespace qn
