#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/action_engine.h"
#include "core/app_state.h"
#include "core/engine_view.h"
#include "core/key_rules.h"
#include "platform/platform_backend.h"
#include "ui/neon_style.h"
#include "ui/text_var.h"
#include "ui/theme.h"

class QBoxLayout;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace qn {

class FittedListLabel;
class NeonMenu;
class OwnInputEventFilter;

// The one window. It owns the AppState, the platform backend and the ActionEngine (made in this order, before
// any widget) and is the engine's EngineView. Every widget is made once in the constructor; the views only place,
// hide and recolour them.
//
// Interface for the program shell:
//   apply_dark_appearance();   // theme.h, first
//   QuarnelloNeon window;      // the platform's backend; never throws for a missing platform (see below)
//   window.show();
//   return app.exec();
// When the platform's backend cannot start, the window opens on a stand-in backend, says so in a red notice
// under the status line (platform_problem()) and on standard error. Closing the window calls shutdown().
//
// Keyboard: Tab walks the sidebar, the interval fields, the settings, the hotkey fields and their buttons, and
// START and STOPP; Enter or Space presses the focused button. A key field reached by Tab only waits: Enter or
// Space makes it capture, it takes the next key (Tab and Escape included) and waits again, so Tab moves on. A
// click into a key field captures at once; Key Holder's field then lists key after key until the focus leaves.
// While a key field has the focus, the listener's copies of the presses wait and the field hands each press on
// itself, so it acts once: while the field captures, a press it does not take as its new key works as the stop
// key; while it only waits, start and stop keys work as anywhere else.
//
// The program's own clicks and keys never act on the window: the platform's own-input filter drops them as
// native events, or where those reach no filter (Wayland) as the toolkit's events at the window, before any
// widget sees them.
class QuarnelloNeon : public QWidget, public EngineView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuarnelloNeon)

public:
    // The backend of this platform; on PlatformError the stand-in that refuses every input, with the reason shown.
    QuarnelloNeon();
    // A given backend (tests inject the fakes). `platform_problem` non-empty: shown as the backend's failure.
    explicit QuarnelloNeon(PlatformBackend backend, QString platform_problem = {});
    ~QuarnelloNeon() override;

    // Releases whatever a holder mode holds and ends the worker and the listener; later posted tasks do nothing.
    // Idempotent; closing the window calls it.
    void shutdown();

    AppState& state() { return state_; }
    ActionEngine& engine() { return *engine_; }
    const QString& platform_problem() const { return platform_problem_; }

    // EngineView, on the UI thread; post_to_ui from any thread.
    void show_active() override;
    void show_stopped() override;
    void show_time_left(const std::string& text) override;
    void show_start_failed() override;
    void show_interval_refused(const IntervalProblem& problem) override;
    void show_stop_failed() override;
    void show_key_failed(const std::string& key) override;
    void show_listener_lost(const std::string& reason) override;
    void show_no_input() override;
    void show_asking() override;
    void show_refused(const std::string& detail) override;
    void show_unanswered() override;
    void show_revoked() override;
    void show_keys_not_taken(const std::vector<std::string>& keys) override;
    void post_to_ui(std::function<void()> task) override;

    // Views.
    void switch_tab(Mode tab_name);
    void reset_nav();
    void change_language(const QString& lang);
    void update_hotkey_ui();
    void update_holder_lbl();
    // The desktop-shortcut command for the current mode's start key, where the desktop hands the keys over.
    void update_shortcut_hint();
    void on_slider_change(double val);
    // The interval field's border: the accent, or the alert red while its text is not a number.
    void mark_interval_fields();

    // Accent colour and pointer feedback.
    void build_color_picker();
    void set_color(const QString& new_color, QPushButton* active_btn);
    void apply_theme();
    void on_color_hover(QPushButton* btn, const QString& col);
    void on_color_leave(QPushButton* btn, const QString& col);
    void on_nav_hover(QPushButton* btn);
    void on_nav_leave(QPushButton* btn);
    void add_entry_hover(QLineEdit* entry_widget);

    // Toast. The steps run from one-shot timers started through `schedule`.
    // `over_buttons`: the toast rests over the START and STOPP row instead of at the bottom left, for a message about
    // the notice under the status line, which the usual place would hide together with the language menu.
    void show_toast(const QString& message, bool over_buttons = false);
    void slide_up(int y);
    void slide_down(int y);
    // Starts a one-shot timer on the UI thread; tests replace it to run the course without waiting.
    std::function<void(int ms, std::function<void()>)> schedule;

    // One key press in a key field, carried out as the key rules decide. True when the field took the key: it
    // now holds it, or Key Holder listed it.
    bool on_key_capture(FieldType field, const KeyEvent& event);
    // Whether a key press in this key field would be captured (it is not merely waiting for Enter or Space).
    bool is_capturing(const QLineEdit* field) const;

    // The hold slider's positions are the hold times a drag can reach: tenths of a second up to 1 s, whole
    // seconds up to 2 min, whole minutes up to 1 h; both ends are exactly HOLD_MIN and HOLD_MAX. The nearest
    // position of a hold time, and the hold time of a position.
    static int slider_position(double seconds);
    static double slider_seconds(int position);
    // The hold time `steps` arrow presses away (negative: down): 0.1 s below 10 s, 1 s below 2 min, 10 s above,
    // within [HOLD_MIN, HOLD_MAX]. A page key is ten of them.
    static double hold_step(double seconds, int steps);
    // The hold time on show, which keys may have set between two positions.
    double slider_value() const;
    // Sets the hold time as the keys do: the label shows it, the handle goes to its nearest position.
    void set_hold_time(double seconds);

    // Sidebar.
    QFrame* sidebar = nullptr;
    QFrame* logo_frame = nullptr;
    std::vector<QLabel*> logo_labels;
    QPushButton* btn_mc = nullptr;
    QPushButton* btn_mh = nullptr;
    QPushButton* btn_kc = nullptr;
    QPushButton* btn_kh = nullptr;
    QLabel* lbl_color = nullptr;
    QFrame* color_frame = nullptr;
    std::vector<QPushButton*> color_btns;
    QFrame* swatch_focus_ring = nullptr;  // shown round the swatch that has the focus from the keyboard
    TextVar lang_var;
    QComboBox* lang_menu = nullptr;

    // Main area.
    QFrame* main_area = nullptr;
    QLabel* header_lbl = nullptr;
    QFrame* card_interval = nullptr;
    QLabel* lbl_interval = nullptr;
    QFrame* interval_container = nullptr;
    QFrame* frame_clicker = nullptr;
    QLineEdit* e_ms = nullptr;
    QLineEdit* e_s = nullptr;
    QLineEdit* e_m = nullptr;
    QLineEdit* e_h = nullptr;
    QLabel* lbl_ms = nullptr;
    QLabel* lbl_s = nullptr;
    QLabel* lbl_m = nullptr;
    QLabel* lbl_h = nullptr;
    QFrame* frame_holder = nullptr;
    TextVar slider_val_var;
    TextVar time_left_var;
    QFrame* lbl_frame = nullptr;
    QLabel* lbl_slider_val = nullptr;
    QLabel* lbl_time_left = nullptr;
    QSlider* slider = nullptr;
    QFrame* card_settings = nullptr;
    TextVar mouse_btn_var;
    QComboBox* mouse_dropdown = nullptr;
    QLineEdit* key_target_entry = nullptr;
    FittedListLabel* key_holder_lbl = nullptr;
    QPushButton* key_holder_btn = nullptr;
    QFrame* card_hotkeys = nullptr;
    QFrame* hk_start_frame = nullptr;
    QFrame* hk_stop_frame = nullptr;
    QLabel* lbl_hk_start = nullptr;
    QLabel* lbl_hk_stop = nullptr;
    QFrame* start_action_frame = nullptr;
    QFrame* stop_action_frame = nullptr;
    QLineEdit* e_start = nullptr;
    QLineEdit* e_stop = nullptr;
    QPushButton* btn_clear_start = nullptr;
    QPushButton* btn_clear_stop = nullptr;
    QPushButton* btn_reset_start = nullptr;
    QPushButton* btn_reset_stop = nullptr;
    QFrame* action_frame = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_stop = nullptr;
    QLabel* status_lbl = nullptr;
    QLabel* platform_notice_lbl = nullptr;  // only shown when the platform's backend could not start
    QLabel* shortcut_hint_lbl = nullptr;    // only shown where the keys come from the desktop's shortcuts

    // Toast.
    QFrame* toast_frame = nullptr;
    QLabel* toast_label = nullptr;
    bool toast_active = false;

    // Accent.
    std::vector<QWidget*> border_frames;
    const std::array<QString, 6> neon_colors;
    QString accent_color;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct OpenedBackend {
        PlatformBackend backend;
        QString problem;
    };
    static OpenedBackend open_platform_backend();
    explicit QuarnelloNeon(OpenedBackend opened);

    QPushButton* create_nav_button(const QString& text, int row, std::function<void()> cmd);
    QFrame* create_neon_card();
    std::pair<QLineEdit*, QLabel*> create_time_input(QFrame* parent, const QString& label, const QString& default_text);

    void build_window();
    // What the first frame does not show, done right after it is on screen: the window's icon.
    void finish_start_up();
    void build_sidebar();
    void build_main_area();
    void build_interval_card();
    void build_settings_card();
    void build_hotkey_card();
    void build_action_row();
    void build_toast();
    void set_tab_order();
    void start_threads();
    void show_platform_problem();
    // The notice in the current language; where nothing can run, also the status line that says so.
    void update_platform_notice();
    // The status line of an idle engine: ready, or that nothing can run.
    void show_idle_status();
    void set_start_fill(const QString& fill);
    void toast_step(int ms, std::function<void()> step);
    bool is_key_field(const QObject* widget) const;
    // STOPP, or the sidebar with the modes, colours and language, whose choice stops the run.
    bool stops_the_run(const QWidget* widget) const;
    bool key_field_event(QLineEdit* field_widget, FieldType field, QEvent* event);
    void set_waiting_field(QLineEdit* field);
    void update_hotkey_pause();
    // The hold slider's arrow, page, Home and End keys and its wheel; true when it took the event.
    bool slider_key(QEvent* event);
    void on_swatch_focus(QPushButton* swatch, QEvent* event);
    void update_accessible_names();
    QLineEdit* make_key_entry(QWidget* parent, const char* name, FieldType field);
    // A button with the pointing-hand cursor and Tab focus whose click runs `cmd` guarded.
    QPushButton* make_button(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                             const Look& look, std::function<void()> cmd);
    // The same for a button made elsewhere (of a class of its own).
    QPushButton* setup_button(QPushButton* btn, const QString& name, const QFont& font, const Look& look,
                              std::function<void()> cmd);
    NeonMenu* make_menu(QWidget* parent, const char* name, const QStringList& entries, TextVar& var);

    // Runs a handler; a failure is reported on standard error and the program goes on. False after a failure.
    bool guarded(const char* what, const std::function<void()>& fn) noexcept;
    // The stop that begins a mode, language or colour switch; false when it failed and the switch must not
    // go on (the engine has shown why).
    bool stop_before_switch();
    QString text_of(const char* key) const;       // LOCALES in the current language
    QString shown_key(const KeyText& key) const;  // the key's name in the current language

    AppState state_;
    PlatformBackend backend_;
    std::unique_ptr<ActionEngine> engine_;
    std::unique_ptr<OwnInputEventFilter> own_input_filter_;
    QMetaObject::Connection focus_watch_;
    QString platform_problem_;
    std::string platform_problem_key_;  // the string tables' text of the problem, where they have one
    bool shut_down_ = false;
    bool first_frame_painted_ = false;
    QLineEdit* waiting_field_ = nullptr;  // has the focus from the keyboard and waits for Enter or Space
    QLineEdit* clicked_field_ = nullptr;  // the key field clicked last, until it loses the focus
    bool capture_by_keyboard_ = false;    // the capture under way began with Enter or Space
    bool capture_took_key_ = false;       // the capture under way took a key; it ends when the keys are up
    std::set<int> held_in_capture_;       // keys pressed in the capturing field and not yet released
    unsigned toast_course_ = 0;           // counts the messages shown; a step of an older one is dropped
    int toast_x_ = 0;                     // where the toast of the current message slides: its x, and the y
    int toast_turn_y_ = 0;                // at which it turns (it rests 5 below)

    QGridLayout* sidebar_grid_ = nullptr;
    QBoxLayout* interval_box_ = nullptr;  // in interval_container
    QBoxLayout* settings_box_ = nullptr;  // in card_settings
    std::vector<QPushButton*> nav_buttons_;
    std::vector<QLineEdit*> hover_entries_;
    std::vector<std::pair<QLineEdit*, FieldType>> key_fields_;
};

}  // namespace qn
