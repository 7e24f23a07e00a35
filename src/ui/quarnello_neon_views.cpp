// The views: the mode and the language on screen, the key labels, and key presses in the key fields.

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
#include <cctype>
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
                                        "Enter oder Leertaste, dann die neue Taste; ein Klick ins Feld ebenso.",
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
                                        "Enter or Space, then the new key; or click into the field.",
                                        {"Navy blue", "Cyan", "Indigo", "Violet", "Red", "Green"}};

const AccessibleTexts& accessible_texts(const std::string& lang) {
    return lang == LANG_EN ? ACCESSIBLE_EN : ACCESSIBLE_DE;
}

// Desktops run a shortcut's command through a shell: a key other than letters and digits goes in quotes.
std::string shortcut_command(const KeyText& key) {
    const bool plain = std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    std::string quoted = "'";
    for (const char c : key) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "quarnello-neon --key " + (plain ? key : quoted + "'");
}

}  // namespace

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
            l.text_color = accent_text(selected_fill).on_fill;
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
            key_target_entry->setText(shown_key(state_.target_key));
            break;
        case Mode::key_holder:
            select(btn_kh);
            header_lbl->setText(text_of("tab_key_holder"));
            key_target_entry->setMaximumWidth(key_target_entry->minimumWidth());
            stack(settings_box_, key_target_entry, pad_xy(15, 10), 0);
            key_target_entry->clear();
            // The label takes the room up to the button and fits the list into it.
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
    auto shown = [&](const KeyText& key) { return key.empty() ? text_of("keys_none") : shown_key(key); };
    lbl_hk_start->setText(text_of("start_key_lbl"));
    e_start->clear();
    e_start->setText(shown(keys[START_KEY]));
    lbl_hk_stop->setText(text_of("stop_key_lbl"));
    e_stop->clear();
    e_stop->setText(shown(keys[STOP_KEY]));
    update_shortcut_hint();
    update_accessible_names();
}

void QuarnelloNeon::update_shortcut_hint() {
    // Runs after every change of the mode or of its keys.
    if (engine_) engine_->keys_changed();
    if (!backend_.listener->keys_from_desktop_shortcuts() || !backend_.synthesizer->sends_input()) return;
    const HotkeyPair& keys = state_.hotkeys[mode_index(state_.current_tab)];
    QString text = text_of("shortcut_hint");
    // Both keys need a shortcut of the desktop: without the stop key's, a run could be stopped only in the window.
    for (auto [slot, line] : {std::pair{START_KEY, "shortcut_command"}, {STOP_KEY, "shortcut_command_stop"}}) {
        if (keys[slot].empty()) continue;
        text += QLatin1Char('\n') +
                qs(fill(qn::tr(state_.current_lang, line), {{"command", shortcut_command(keys[slot])}}));
    }
    shortcut_hint_lbl->setText(text);
    shortcut_hint_lbl->setAccessibleName(text);
    shortcut_hint_lbl->show();
}

void QuarnelloNeon::update_holder_lbl() {
    QStringList keys;
    for (const KeyText& k : state_.holder_keys) keys.push_back(shown_key(k));
    const std::string more = std::string(qn::tr(state_.current_lang, "keys_more"));
    // The label's width is known once the card has laid out what the view placed.
    if (card_settings->layout() != nullptr) card_settings->layout()->activate();
    key_holder_lbl->set_list(text_of("keys_held"), keys, text_of("keys_none"), [more](int left_out) {
        return qs(fill(more, {{"count", std::to_string(left_out)}}));
    });
}

void QuarnelloNeon::on_slider_change(double val) {
    state_.set_hold_duration(val);
    // The stored value, which the writer keeps within the slider's range: label and hold always agree.
    const double held = state_.hold_duration;
    slider_val_var.set(qs(fill(qn::tr(state_.current_lang, "duration_lbl"), {{"time", format_time_str(held)}})));
    // The slider's own value is the number of its position; a screen reader says the time instead.
    slider->setAccessibleDescription(slider_val_var.get());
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
    mark_interval_fields();
    key_holder_btn->setText(text_of("btn_reset"));
    if (was_running) {
        show_stopped();  // the stop's text, now in the new language
    } else {
        show_idle_status();  // its colour stays
    }
    update_platform_notice();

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
    // The symbols say little by themselves: the pointer shows the same words a screen reader says.
    const std::pair<QPushButton*, const char*> symbol_buttons[] = {{btn_clear_start, a.clear_start},
                                                                   {btn_reset_start, a.reset_start},
                                                                   {btn_clear_stop, a.clear_stop},
                                                                   {btn_reset_stop, a.reset_stop}};
    for (auto [button, words] : symbol_buttons) {
        button->setAccessibleName(QString::fromUtf8(words));
        button->setToolTip(QString::fromUtf8(words));
    }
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

bool QuarnelloNeon::on_key_capture(FieldType field, const KeyEvent& event) {
    QLineEdit* entry = field == FieldType::start ? e_start : field == FieldType::stop ? e_stop : key_target_entry;
    const KeyText key = key_text_of(event);
    const HotkeyPair& hotkeys = state_.hotkeys[mode_index(state_.current_tab)];
    const std::string before = key_shown(field == FieldType::target  ? state_.target_key
                                         : field == FieldType::start ? hotkeys[START_KEY]
                                                                     : hotkeys[STOP_KEY],
                                         state_.current_lang);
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
            update_shortcut_hint();
            break;
        case CaptureOutcome::Kind::appended:
            update_holder_lbl();
            entry->clear();
            break;
        case CaptureOutcome::Kind::ignored:
            break;
    }
    if (!taken && !key.empty()) engine_->dispatch_field_key(key_lower(key));
    return outcome.kind == CaptureOutcome::Kind::stored || outcome.kind == CaptureOutcome::Kind::appended;
}

}  // namespace qn
