// What the engine shows, carried out on the UI thread.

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

// Puts what the engine reports on screen: an outcome becomes a status text with its colour, a
// toast, or both, and a run's start and end also change the start button's fill. The status label
// holds one text at a time, so the latest call wins. These functions touch widgets directly and
// need the UI thread; post_to_ui brings work there from elsewhere. stop_before_switch goes the
// other way, from the window to the engine.
void QuarnelloNeon::show_active() {
    status_lbl->setText(text_of("status_active"));
    set_text_color(status_lbl, accent_text(accent_color).on_dark);
    set_start_fill(QString::fromLatin1(HIGHLIGHT_COLOR));
}

// Undoes show_active: the start button gets the accent colour back and the time left is emptied.
// change_language also calls it, to word a stop in the new language.
void QuarnelloNeon::show_stopped() {
    status_lbl->setText(text_of("status_stopped"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
    set_start_fill(accent_color);
    time_left_var.set(text_of("time_left_empty"));
}

void QuarnelloNeon::set_start_fill(const QString& fill) {
    // Its letters follow the fill: black or white, whichever reads on it.
    update_look(btn_start, [&](Look& l) {
        l.fill = fill;
        l.text_color = text_on_fill(fill);
    });
}

void QuarnelloNeon::show_time_left(const std::string& text) { time_left_var.set(qs(text)); }

void QuarnelloNeon::show_start_failed() {
    status_lbl->setText(text_of("status_start_failed"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

// Only a toast: the status keeps what it said before.
void QuarnelloNeon::show_interval_refused(const IntervalProblem& problem) {
    show_toast(qs(interval_problem_text(state_.current_lang, problem)));
}

// Unlike show_stopped it leaves the start button's fill and the time left alone, since after a
// failed stop the run may still be going.
void QuarnelloNeon::show_stop_failed() {
    status_lbl->setText(text_of("status_stop_failed"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::show_key_failed(const std::string& key) {
    status_lbl->setText(
        qs(fill(qn::tr(state_.current_lang, "status_key_failed"), {{"key", key_shown(key, state_.current_lang)}})));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::show_listener_lost(const std::string& reason) {
    if (!platform_problem_.isEmpty()) return;  // the first problem stays on screen
    // Stored first, as show_platform_problem takes no argument. An empty reason leaves the field
    // empty, so a later problem would still be shown.
    platform_problem_ = qs(reason);
    show_platform_problem();
}

void QuarnelloNeon::show_no_input() {
    show_idle_status();
    // True centres the toast over the start and stop buttons: with start's left edge at 300 and
    // stop's right edge at 900, the 500 wide toast goes to x = 350.
    show_toast(text_of("toast_no_input"), true);
}

void QuarnelloNeon::show_asking() {
    status_lbl->setText(text_of("status_asking"));
    set_text_color(status_lbl, QString::fromLatin1(TEXT_MAIN));
}

void QuarnelloNeon::show_refused(const std::string& detail) {
    if (!detail.empty()) {
        // The desktop could not ask at all: a failure, whose cause goes where every failure goes.
        std::cerr << "Quarnello NEON: the desktop's permission could not be asked for: " << detail << '\n';
        show_start_failed();
        // Without this return the refusal's text and toast would follow and hide the failure just
        // shown.
        return;
    }
    status_lbl->setText(text_of("status_refused"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
    show_toast(text_of("toast_refused"));
}

void QuarnelloNeon::show_unanswered() {
    status_lbl->setText(text_of("status_unanswered"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
    show_toast(text_of("toast_unanswered"));
}

void QuarnelloNeon::show_revoked() {
    status_lbl->setText(text_of("status_revoked"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
    show_toast(text_of("toast_revoked"));
}

void QuarnelloNeon::show_keys_not_taken(const std::vector<std::string>& keys) {
    // An empty list would otherwise reach the plural toast with no names in it.
    if (keys.empty()) return;
    const std::string_view lang = state_.current_lang;
    auto quoted = [&](const std::string& key) { return "'" + key_shown(key, lang) + "'"; };
    if (keys.size() == 1) {
        show_toast(qs(fill(qn::tr(lang, "toast_key_not_taken"), {{"key", quoted(keys.front())}})));
        return;
    }
    // "'F3', 'F4' und 'F5'": the last two joined by the language's "and".
    std::string shown;
    // With three keys, i = 1 adds ", " and i = 2, the last, adds "list_and"; with two keys only
    // "list_and" is used. That text must bring its own spaces, as none are added here.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) shown += i + 1 == keys.size() ? std::string(qn::tr(lang, "list_and")) : std::string(", ");
        shown += quoted(keys[i]);
    }
    show_toast(qs(fill(qn::tr(lang, "toast_keys_not_taken"), {{"keys", shown}})));
}

// On false, switch_tab and change_language give up before they change state_. A language change
// asks twice, because it goes through switch_tab as well, so stop_clicking must bear a call with
// nothing running.
bool QuarnelloNeon::stop_before_switch() {
    return guarded("stop", [&] { engine_->stop_clicking(); });
}

// Returns at once, even on the UI thread, and the task runs in a later turn of the event loop.
// Whatever the task captures by reference must live until then.
void QuarnelloNeon::post_to_ui(std::function<void()> task) {
    // Queued events keep their order and are dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            // Checked when the task runs, not when it is posted, because the shutdown may begin in
            // between.
            if (!shut_down_) guarded("posted task", task);
        },
        Qt::QueuedConnection);
}

}  // namespace qn
