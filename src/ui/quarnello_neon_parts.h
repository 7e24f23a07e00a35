/*
 * Turns UTF-8 text and colour constants into Qt values and makes labels, frames and layouts. What
 * is made here belongs to the widget passed in, so callers keep plain pointers and delete nothing.
 */
#pragma once

// What the files of the window class share: its fixed sizes and texts, and small widget helpers. Only those
// files include this.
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
#include "ui/fitted_list_label.h"
#include "ui/key_capture.h"
#include "ui/neon_menu.h"
#include "ui/neon_style.h"
#include "ui/own_input_event_filter.h"
#include "ui/placement.h"

namespace qn {

// The size goes along because a string_view need not end in a null byte.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

inline std::array<QString, 6> make_neon_colors() {
    std::array<QString, 6> colors;
    // The array's size sets the count, so NEON_COLORS must hold at least six entries.
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = QString::fromLatin1(NEON_COLORS[i]);
    return colors;
}

inline QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& color) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    set_look(label, {.text_color = color});
    return label;
}

inline QFrame* make_plain_frame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Constructing the layout with its owner also installs it there. A widget takes only one layout,
// so call this once per widget; margins set afterwards, as build_toast does, replace the zeros.
template <typename Layout>
inline Layout* bare_layout(QWidget* owner) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace qn
