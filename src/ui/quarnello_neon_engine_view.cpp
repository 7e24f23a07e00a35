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

void QuarnelloNeon::show_active() {
    status_lbl->setText(text_of("status_active"));
    set_text_color(status_lbl, accent_text(accent_color).on_dark);
    set_start_fill(QString::fromLatin1(HIGHLIGHT_COLOR));
}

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

// Named by the caption the person reads above the field.
void QuarnelloNeon::show_interval_refused(IntervalField field) {
    const char* caption = "ms";
    switch (field) {
        case IntervalField::hours:
            caption = "std";
            break;
        case IntervalField::minutes:
            caption = "min";
            break;
        case IntervalField::seconds:
            caption = "sek";
            break;
        case IntervalField::milliseconds:
            break;
    }
    const std::string_view lang = state_.current_lang;
    show_toast(qs(fill(qn::tr(lang, "err_not_a_number"), {{"field", qn::tr(lang, caption)}})));
}

void QuarnelloNeon::show_stop_failed() {
    status_lbl->setText(text_of("status_stop_failed"));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::show_key_failed(const std::string& key) {
    status_lbl->setText(qs(fill(qn::tr(state_.current_lang, "status_key_failed"), {{"key", key_upper(key)}})));
    set_text_color(status_lbl, QString::fromLatin1(ALERT_COLOR));
}

void QuarnelloNeon::show_listener_lost(const std::string& reason) {
    if (!platform_problem_.isEmpty()) return;  // the first problem stays on screen
    platform_problem_ = qs(reason);
    show_platform_problem();
}

void QuarnelloNeon::show_no_input() {
    show_idle_status();
    show_toast(text_of("toast_no_input"));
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
    std::string shown;
    for (const std::string& key : keys) shown += (shown.empty() ? "" : ", ") + key_upper(key);
    show_toast(qs(fill(qn::tr(state_.current_lang, "toast_key_not_taken"), {{"key", shown}})));
}

bool QuarnelloNeon::stop_before_switch() {
    return guarded("stop", [&] { engine_->stop_clicking(); });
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

}  // namespace qn
