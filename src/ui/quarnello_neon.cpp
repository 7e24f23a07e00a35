// Construction of the window, its shared widget factories, its events and the guard around handlers.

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
#include "ui/key_capture.h"
#include "ui/neon_menu.h"
#include "ui/neon_style.h"
#include "ui/own_input_event_filter.h"
#include "ui/placement.h"
#include "ui/quarnello_neon_parts.h"

namespace qn {
namespace {

constexpr char WINDOW_TITLE[] = "Quarnello NEON";
constexpr int WINDOW_WIDTH = 850;
constexpr int WINDOW_HEIGHT = 550;
constexpr double WINDOW_OPACITY = 0.9;

}  // namespace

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
    schedule = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };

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
        if (platform_problem_.isEmpty()) {
            platform_problem_ = QString::fromUtf8(e.what());
            show_platform_problem();
        }
    }
}

void QuarnelloNeon::show_platform_problem() {
    std::cerr << "Quarnello NEON: " << platform_problem_.toStdString() << '\n';
    platform_notice_lbl->setText(QStringLiteral("\u26A0 ") + platform_problem_);
    platform_notice_lbl->setToolTip(platform_problem_);
    platform_notice_lbl->setAccessibleName(platform_problem_);
    platform_notice_lbl->show();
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

void QuarnelloNeon::guarded(const char* what, const std::function<void()>& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        std::cerr << "Quarnello NEON: " << what << ": " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Quarnello NEON: " << what << ": unknown failure\n";
    }
}

QString QuarnelloNeon::text_of(const char* key) const { return qs(qn::tr(state_.current_lang, key)); }

}  // namespace qn
