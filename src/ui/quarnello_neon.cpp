// Construction of the window, its shared widget factories, its events and the guard around handlers.

#include "ui/quarnello_neon.h"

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
#include "ui/quarnello_neon_parts.h"

// Outside any namespace, as Q_INIT_RESOURCE wants.
static void init_window_icon_resource() { Q_INIT_RESOURCE(window_icon); }

namespace qn {
namespace {

constexpr char WINDOW_TITLE[] = "Quarnello NEON";
constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// The artwork of the installed icon, at every size it is drawn in, so no system scales it down from one picture.
QIcon window_icon() {
    init_window_icon_resource();
    QIcon icon;
    for (int size : ICON_SIZES) icon.addFile(QStringLiteral(":/icons/quarnello-neon-%1.png").arg(size));
    return icon;
}

constexpr int WINDOW_WIDTH = 850;
constexpr int WINDOW_HEIGHT = 550;
constexpr double WINDOW_OPACITY = 0.9;

}  // namespace

QuarnelloNeon::OpenedBackend QuarnelloNeon::open_platform_backend() {
    try {
        return {create_platform_backend(), {}};
    } catch (const PlatformError& e) {
        return {create_unavailable_backend(e), {}};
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
    if (platform_problem_.isEmpty() && backend_.unavailable) {
        platform_problem_ = QString::fromUtf8(backend_.unavailable->what());
        platform_problem_key_ = backend_.unavailable->text_key();
    }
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
    // When the window loses the activation the focus widget becomes none, so the keys work from other programs.
    focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this] { update_hotkey_pause(); });
    if (backend_.own_input) {
        own_input_filter_ = std::make_unique<OwnInputEventFilter>(
            *backend_.own_input, [this](const QWidget* widget) { return stops_the_run(widget); });
        qApp->installNativeEventFilter(own_input_filter_.get());
        qApp->installEventFilter(own_input_filter_.get());
    }
    start_threads();
}

// The children are deleted after the members, and deleting a focused field changes the focus once more.
QuarnelloNeon::~QuarnelloNeon() {
    disconnect(focus_watch_);
    if (own_input_filter_) {
        qApp->removeNativeEventFilter(own_input_filter_.get());
        qApp->removeEventFilter(own_input_filter_.get());
    }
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

QPushButton* QuarnelloNeon::make_button(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                                        const Look& look, std::function<void()> cmd) {
    return setup_button(new QPushButton(text, parent), name, font, look, std::move(cmd));
}

QPushButton* QuarnelloNeon::setup_button(QPushButton* btn, const QString& name, const QFont& font, const Look& look,
                                         std::function<void()> cmd) {
    btn->setObjectName(name);
    btn->setFont(font);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFocusPolicy(Qt::StrongFocus);  // also where the platform's buttons take no Tab focus
    btn->installEventFilter(this);         // Enter presses it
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
    update_platform_notice();
}

void QuarnelloNeon::update_platform_notice() {
    if (platform_problem_.isEmpty()) return;
    const QString text = platform_problem_key_.empty() ? platform_problem_ : text_of(platform_problem_key_.c_str());
    platform_notice_lbl->setText(QStringLiteral("\u26A0 ") + text);
    platform_notice_lbl->setToolTip(text);
    platform_notice_lbl->setAccessibleName(text);
    platform_notice_lbl->show();
    if (!backend_.synthesizer->sends_input()) {
        // Nothing can run, so no command to bind: the notice takes the hint's room.
        shortcut_hint_lbl->hide();
        if (!state_.clicking) show_idle_status();
    }
}

void QuarnelloNeon::show_idle_status() {
    const bool no_input = !backend_.synthesizer->sends_input();
    status_lbl->setText(text_of(no_input ? "status_no_input" : "status_ready"));
    if (no_input) set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    guarded("shutdown", [&] { engine_->shutdown(); });
}

void QuarnelloNeon::closeEvent(QCloseEvent* event) {
    shutdown();
    event->accept();
}

void QuarnelloNeon::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (first_frame_painted_) return;
    first_frame_painted_ = true;
    // Queued, so it runs once this frame has gone to the screen.
    QTimer::singleShot(0, this, [this] { finish_start_up(); });
}

void QuarnelloNeon::finish_start_up() {
    // Set here for every system: X11 desktops and Windows take it for the title bar and the task bar. Its seven
    // pictures are decoded and handed to the window system here, which would delay the first frame by an eighth.
    setWindowIcon(window_icon());
}

void QuarnelloNeon::mousePressEvent(QMouseEvent* event) {
    // A click on the background takes the keyboard focus back to the window: with a click on another control,
    // the way out of a key field, since those fields take every key.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool QuarnelloNeon::stops_the_run(const QWidget* widget) const {
    // Up through the parents, which lead from the language menu's popup to the menu itself.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == btn_stop || widget == sidebar) return true;
    }
    return false;
}

bool QuarnelloNeon::is_key_field(const QObject* widget) const {
    return std::any_of(key_fields_.begin(), key_fields_.end(), [&](const auto& f) { return f.first == widget; });
}

bool QuarnelloNeon::is_capturing(const QLineEdit* field) const {
    return is_key_field(field) && field != waiting_field_;
}

void QuarnelloNeon::set_waiting_field(QLineEdit* field) {
    QLineEdit* before = waiting_field_;
    waiting_field_ = field;
    held_in_capture_.clear();
    capture_took_key_ = false;
    // No text cursor while a field only waits: the blinking one shows that it takes the next key.
    if (before != nullptr) before->setReadOnly(false);
    if (field != nullptr) field->setReadOnly(true);
}

void QuarnelloNeon::update_hotkey_pause() {
    if (!engine_) return;
    // The press that assigns a key is heard globally too; it must not act as that key. So while a key field has
    // the focus the listener's copies wait, and the field hands on each press it does not take.
    engine_->set_hotkeys_paused(is_key_field(QApplication::focusWidget()));
}

bool QuarnelloNeon::key_field_event(QLineEdit* field_widget, FieldType field, QEvent* event) {
    const auto type = event->type();
    switch (type) {
        case QEvent::FocusIn: {
            // Reached by the keyboard, the field waits for Enter or Space, so Tab can pass through it. So it does
            // when the window comes back to the front, unless a click into the field brought it there: that click
            // comes before the window's activation, which then hands the field its focus.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool by_keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                     reason == Qt::ShortcutFocusReason ||
                                     (reason == Qt::ActiveWindowFocusReason && clicked_field_ != field_widget);
            capture_by_keyboard_ = false;
            set_waiting_field(by_keyboard ? field_widget : nullptr);
            return false;
        }
        case QEvent::FocusOut:
            if (waiting_field_ == field_widget) set_waiting_field(nullptr);
            held_in_capture_.clear();
            clicked_field_ = nullptr;
            return false;
        case QEvent::ShortcutOverride:
            event->accept();  // every key goes to the field, none to a shortcut
            return true;
        case QEvent::KeyPress: {
            const auto* press = static_cast<QKeyEvent*>(event);
            if (press->isAutoRepeat()) return true;  // one press; in Key Holder a repeat would be refused
            const KeyEvent key = key_event_from(*press, current_native_key_kind());
            if (waiting_field_ == field_widget) {
                const int k = press->key();
                if (k == Qt::Key_Tab || k == Qt::Key_Backtab) return false;  // on to the next control
                if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
                    set_waiting_field(nullptr);
                    capture_by_keyboard_ = true;
                } else if (const KeyText text = key_text_of(key); !text.empty()) {
                    // Types nothing, and a start or stop key works as anywhere else.
                    guarded("key", [&] {
                        engine_->dispatch_field_key(key_lower(text), ActionEngine::FieldKey::not_capturing);
                    });
                }
                return true;
            }
            held_in_capture_.insert(press->key());
            guarded("key capture", [&] { capture_took_key_ = on_key_capture(field, key) || capture_took_key_; });
            return true;
        }
        case QEvent::KeyRelease: {
            // A capture ends once the keys of the press that it took are all up again, so a modifier held for
            // Ctrl+Q still lets the Q in.
            const auto* release = static_cast<QKeyEvent*>(event);
            if (release->isAutoRepeat() || waiting_field_ == field_widget) return true;
            held_in_capture_.erase(release->key());
            // Key Holder's field, entered by a click, lists key after key; any other capture ends with its key.
            const bool lists_on =
                field == FieldType::target && state_.current_tab == Mode::key_holder && !capture_by_keyboard_;
            if (capture_took_key_ && held_in_capture_.empty() && !lists_on && field_widget->hasFocus()) {
                set_waiting_field(field_widget);
            }
            return true;
        }
        case QEvent::InputMethod:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const auto button = static_cast<QMouseEvent*>(event)->button();
            // X11's middle-click paste would type the selection into the field.
            if (button == Qt::MiddleButton) return true;
            if (type == QEvent::MouseButtonPress && button == Qt::LeftButton) {
                clicked_field_ = field_widget;
                capture_by_keyboard_ = false;
                if (waiting_field_ == field_widget) set_waiting_field(nullptr);  // a click captures at once
            }
            return false;
        }
        default:
            return false;
    }
}

bool QuarnelloNeon::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    for (auto [field_widget, field] : key_fields_) {
        if (watched == field_widget && key_field_event(field_widget, field, event)) return true;
    }
    if (watched == slider && (type == QEvent::KeyPress || type == QEvent::Wheel) && slider_key(event)) return true;
    if (type == QEvent::KeyPress) {
        // Enter presses the focused button, as Space does.
        const auto* press = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) &&
            (press->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!press->isAutoRepeat()) button->click();
            return true;
        }
    }
    for (QPushButton* swatch : color_btns) {
        if (watched == swatch) on_swatch_focus(swatch, event);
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

QString QuarnelloNeon::text_of(const char* key) const { return qs(qn::tr(state_.current_lang, key)); }

QString QuarnelloNeon::shown_key(const KeyText& key) const { return qs(key_shown(key, state_.current_lang)); }

}  // namespace qn
