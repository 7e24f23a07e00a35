// The toast that slides in at the bottom left for a refused key.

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

constexpr int TOAST_X = 20;
constexpr int TOAST_HIDDEN_Y = 600;
constexpr int TOAST_TURN_Y = 480;
constexpr int TOAST_STEP = 5;
constexpr int TOAST_STEP_MS = 10;
constexpr int TOAST_REST_MS = 3500;

}  // namespace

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
    // It only tells; clicks go to whatever lies under it.
    toast_frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast_frame->hide();
    toast_active = false;
}

void QuarnelloNeon::show_toast(const QString& message, bool over_buttons) {
    toast_label->setText(message);
    toast_frame->raise();
    int x = TOAST_X;
    int turn_y = TOAST_TURN_Y;
    if (over_buttons) {
        const QPoint start = btn_start->mapTo(this, QPoint(0, 0));
        const QPoint stop = btn_stop->mapTo(this, QPoint(btn_stop->width(), 0));
        x = (start.x() + stop.x() - toast_frame->width()) / 2;
        turn_y = start.y() + (btn_start->height() - toast_frame->height()) / 2 - TOAST_STEP;
    }
    if (toast_active && x != toast_x_) toast_frame->move(x, toast_frame->y());
    toast_x_ = x;
    toast_turn_y_ = turn_y;
    // Each refusal is its own news: one that comes while a toast shows takes its place. The toast climbs on
    // from where it is, so one resting starts its rest again and one on its way out comes back.
    ++toast_course_;
    if (toast_active) {
        slide_up(toast_frame->y());
        return;
    }
    toast_active = true;
    toast_frame->move(toast_x_, TOAST_HIDDEN_Y);
    toast_frame->show();
    toast_step(TOAST_STEP_MS, [this] { slide_up(TOAST_HIDDEN_Y); });
}

void QuarnelloNeon::toast_step(int ms, std::function<void()> step) {
    // A step of a course that a later message replaced does nothing.
    schedule(ms, [this, course = toast_course_, step = std::move(step)] {
        if (course == toast_course_) step();
    });
}

void QuarnelloNeon::slide_up(int y) {
    if (y > toast_turn_y_) {
        toast_frame->move(toast_x_, y);
        toast_step(TOAST_STEP_MS, [this, y] { slide_up(y - TOAST_STEP); });
    } else {
        toast_step(TOAST_REST_MS, [this] { slide_down(toast_turn_y_); });
    }
}

void QuarnelloNeon::slide_down(int y) {
    if (y < TOAST_HIDDEN_Y) {
        toast_frame->move(toast_x_, y);
        toast_step(TOAST_STEP_MS, [this, y] { slide_down(y + TOAST_STEP); });
    } else {
        toast_frame->hide();
        toast_active = false;
    }
}

}  // namespace qn
