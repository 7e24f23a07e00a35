// The sidebar: logo, navigation buttons, colour label and language menu.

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

// Builds the sidebar in one grid and ties its controls to the rest of the window: the navigation
// buttons call switch_tab and the menu calls change_language. The widgets are kept in members,
// because both of those functions later change their texts or looks. Texts start in German, in
// step with the menu's first value.
constexpr char LOGO_TEXT[] = "Quarnello";

}  // namespace

// Meant to run once: the letters and navigation buttons are appended to their lists, so a second
// call would double them.
void QuarnelloNeon::build_sidebar() {
    sidebar_grid_ = bare_layout<QGridLayout>(sidebar);
    // Row 6 stays empty and takes the spare height, which keeps rows 0 to 4 at the top and 7 to 9
    // at the bottom.
    sidebar_grid_->setRowStretch(6, 1);

    logo_frame = make_plain_frame(sidebar, "logo_frame");
    grid_place(sidebar_grid_, logo_frame, 0, 0, {20, 30, 20, 40}, Qt::AlignLeft);
    auto* logo_row = bare_layout<QHBoxLayout>(logo_frame);
    const QString logo = QString::fromLatin1(LOGO_TEXT);
    // One label per letter lets each have its own colour; the row without spacing joins them into
    // a word. The nine letters become logo_0 to logo_8.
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
    // update_accessible_names pairs this list by index with six colour names, so leftover buttons
    // would shift the names and run past the last.
    color_btns.clear();

    lang_var.set(qs(LANG_DE));
    lang_menu = make_menu(sidebar, "lang_menu", {qs(LANG_DE), qs(LANG_EN)}, lang_var);
    // textActivated comes only from the user's choice, so setting the menu from code does not
    // start another language change.
    connect(lang_menu, &QComboBox::textActivated, this, [this](const QString& text) {
        // Set before the change is tried; if the stop fails, change_language puts the old language
        // back.
        lang_var.set(text);
        guarded("language", [&] { change_language(text); });
    });
    grid_place(sidebar_grid_, lang_menu, 9, 0, {20, 0, 20, 20});
}

QPushButton* QuarnelloNeon::create_nav_button(const QString& text, int row, std::function<void()> cmd) {
    auto* btn = make_button(sidebar, {}, text, make_font(FONT_BODY, 15, true),
                            {.hover_fill = NAV_HOVER, .text_color = TEXT_SUB, .text_left = true}, std::move(cmd));
    btn->setFixedHeight(40);
    grid_place(sidebar_grid_, btn, row, 0, pad_xy(15, 5));
    // The window's eventFilter sees the button's events before the button does.
    btn->installEventFilter(this);
    nav_buttons_.push_back(btn);
    return btn;
}

}  // namespace qn
