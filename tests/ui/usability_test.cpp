// The window as a person meets it: text that reads, a message for every refusal, key fields the keyboard can
// pass through, a held list that fits, a hold time that can be set, a toast that lets clicks through.
#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionSlider>
#include <set>

#include "core/time_values.h"
#include "window_fixture.h"

namespace qn::test {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Readable text

struct TextOnGround {
    // Tells which text failed: the object name, or the shown text where a widget has no name, with
    // a suffix for the colours under the pointer.
    std::string where;
    QColor text;
    QColor ground;
    // Lowest contrast ratio accepted for this text, 3.0 or MIN_TEXT_CONTRAST.
    double needed;
};

// An empty result makes texts_on_screen skip the widget. An empty line edit is skipped too,
// because text() does not include its placeholder; DrawnLettersOfTheDefaultAccentRead measures one
// placeholder by its pixels.
QString shown_text(const QWidget* x) {
    if (auto* l = qobject_cast<const QLabel*>(x)) return l->text();
    if (auto* b = qobject_cast<const QPushButton*>(x)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(x)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(x)) return c->currentText();
    return {};
}

// What lies behind a widget: its own fill or that of the nearest widget round it that has one.
QColor ground_of(const QWidget* x) {
    // The walk starts at the widget itself and ends above the top window. If no fill turns up on
    // the way, BG_COLOR counts as the ground.
    for (const QWidget* w = x; w != nullptr; w = w->parentWidget()) {
        if (!look_of(w).fill.isEmpty()) return QColor(look_of(w).fill);
    }
    return QColor(BG_COLOR);
}

// Every text on screen with what it is drawn on, the colours under the pointer included. Large text (the logo)
// needs 3:1, all other 4.5:1.
std::vector<TextOnGround> texts_on_screen(QuarnelloNeon& w) {
    std::vector<TextOnGround> out;
    for (QWidget* x : w.findChildren<QWidget*>()) {
        // isVisibleTo leaves out the controls that are hidden in the current mode, whether or not
        // the window itself is on screen.
        if (!x->isVisibleTo(&w) || shown_text(x).isEmpty()) continue;
        if (x == w.btn_clear_start || x == w.btn_clear_stop || x == w.btn_reset_start || x == w.btn_reset_stop) {
            continue;  // colour emoji: their colour is their own
        }
        const Look look = look_of(x);
        // A text colour from the stylesheet wins; without one the palette colour of the widget's
        // foreground role is taken.
        const QColor text =
            look.text_color.isEmpty() ? x->palette().color(x->foregroundRole()) : QColor(look.text_color);
        const QFont f = x->font();
        // pixelSize() is -1 for a font set in points. Such a font never counts as large here and
        // so has to meet the stricter limit.
        const bool large = f.pixelSize() >= 24 || (f.bold() && f.pixelSize() >= 19);
        const double needed = large ? 3.0 : MIN_TEXT_CONTRAST;
        const std::string name =
            x->objectName().isEmpty() ? shown_text(x).toStdString() : x->objectName().toStdString();
        out.push_back({name, text, ground_of(x), needed});
        // A hover rule may change only the fill. The normal text colour then stays and has to read
        // on the new fill.
        if (!look.hover_fill.isEmpty()) {
            const QColor hover_text = look.hover_text_color.isEmpty() ? text : QColor(look.hover_text_color);
            out.push_back({name + " under the pointer", hover_text, QColor(look.hover_fill), needed});
        }
        // Entry fields change their fill on enter and leave events and not by a hover rule, so
        // look.hover_fill does not show it and the pair is added by hand.
        if (qobject_cast<QLineEdit*>(x)) {
            out.push_back({name + " under the pointer", text, QColor(ENTRY_HOVER), needed});
        }
    }
    return out;
}

// The parameter is the index of an accent colour, and each index runs as a test of its own with a
// new fixture.
class ContrastTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(ContrastTest, EveryTextOnScreenReadsInEveryModeAndState) {
    const int accent = GetParam();
    w().set_color(w().neon_colors[accent], w().color_btns[accent]);
    // With one key held, the list of Key Holder has text to measure.
    state().append_holder_key("a");
    for (Mode mode : {Mode::mouse_clicker, Mode::mouse_holder, Mode::key_clicker, Mode::key_holder}) {
        w().switch_tab(mode);
        for (bool running : {false, true}) {
            if (running) w().show_active();
            // An idle navigation button lights up in the accent under the pointer.
            w().on_nav_hover(mode == Mode::mouse_clicker ? w().btn_kh : w().btn_mc);
            // Lets pending events run, so that changes of layout and style have arrived before the
            // colours are read.
            QApplication::processEvents();
            for (const TextOnGround& t : texts_on_screen(w())) {
                EXPECT_GE(contrast_ratio(t.text, t.ground), t.needed)
                    << t.where << ": " << t.text.name().toStdString() << " on " << t.ground.name().toStdString()
                    << " in mode " << mode_index(mode) << (running ? " while running" : "");
            }
            // Takes the hover back from the same button, and the next line ends the running look,
            // so the following pass starts from an idle window.
            w().on_nav_leave(mode == Mode::mouse_clicker ? w().btn_kh : w().btn_mc);
            w().show_stopped();
        }
    }
}

// Range leaves out its end, so the indices are 0 to 5. The name drops the leading '#', which
// GoogleTest does not allow in test names: \"#FF0033\" becomes FF0033.
INSTANTIATE_TEST_SUITE_P(Accents, ContrastTest, ::testing::Range(0, 6),
                         [](const auto& info) { return std::string(NEON_COLORS[info.param]).substr(1); });

// The strongest contrast between any pixel of `area` and the fill: the core of the letters.
double strongest_contrast(const QImage& image, QRect area, const QColor& fill) {
    // 1.0 is the ratio of two equal colours, so an area without letters, or an empty one, ends at
    // the lowest value and fails its check.
    double best = 1.0;
    // bottom() and right() of a QRect are the last row and column inside it, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            best = std::max(best, contrast_ratio(image.pixelColor(x, y), fill));
        }
    }
    return best;
}

// Measures painted pixels, while ContrastTest compares the colours the widgets declare. Smoothed
// edges of thin letters can come out weaker than the declared colour.
TEST_F(WindowTest, DrawnLettersOfTheDefaultAccentRead) {
    w().switch_tab(Mode::key_clicker);
    w().key_target_entry->clear();  // its placeholder shows
    QApplication::processEvents();
    struct Drawn {
        const char* what;
        QWidget* widget;
        const char* fill;
    };
    const Drawn drawn[] = {{"interval_digits", w().e_ms, ENTRY_COLOR},
                           {"action_key_placeholder", w().key_target_entry, ENTRY_COLOR},
                           {"start_key_field", w().e_start, ENTRY_COLOR},
                           {"start_letters", w().btn_start, "#002385"}};
    for (const Drawn& d : drawn) {
        const QImage image = d.widget->grab().toImage();
        // The rectangle shrinks by 4 pixels on each side, so a bright border is not taken for a
        // letter.
        EXPECT_GE(strongest_contrast(image, d.widget->rect().adjusted(4, 4, -4, -4), QColor(d.fill)), 4.5) << d.what;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Each refusal shows its own message

class ToastRefusalTest : public WindowTest {
protected:
    // Presses a key in the start-key field, where F7 and F8 are refused with different messages.
    void refuse(Qt::Key key) { press_key(w().e_start, key); }

    // Runs the timers until `done` holds; says whether it did.
    bool run_until(const std::function<bool()>& done) {
        while (!done() && !timers.empty()) fire_next_timer();
        // Asked again because the loop also ends when the timers run out, in which case the
        // condition may still be false.
        return done();
    }

    // Runs the rest of the course and returns the delays of the steps that moved or hid the toast.
    std::vector<int> rest_of_course() {
        std::vector<int> delays;
        while (!timers.empty()) {
            const QPoint before = w().toast_frame->pos();
            const bool shown = w().toast_frame->isVisible();
            const int delay = fire_next_timer();
            // A 3500 ms timer is listed even if it left the toast where it was, so the callers can
            // count rests. A 10 ms step that changed nothing is left out.
            if (w().toast_frame->pos() != before || w().toast_frame->isVisible() != shown || delay == 3500) {
                delays.push_back(delay);
            }
        }
        return delays;
    }

    // Both texts are compared with the label in full, so a change of wording in the window has to
    // be made here too.
    const QString f7 = QStringLiteral("Fehler: 'F7' ist hier schon die STOPP-Taste!");
    const QString f8 = QStringLiteral("Fehler: 'F8' wird bei 'Maus Holder' (START) genutzt!");
};

TEST_F(ToastRefusalTest, SecondRefusalWhileResting_ReplacesTheTextAndRestsAgain) {
    w().e_start->setFocus();
    refuse(Qt::Key_F7);
    // When the timer at the front is the 3500 ms one, the slide in is over and the toast stands
    // still.
    ASSERT_TRUE(run_until([&] { return !timers.empty() && timers.front().ms == 3500; })) << "resting";
    EXPECT_EQ(w().toast_frame->y(), 485);

    // The timer of the first rest is still queued when the second message arrives. It cannot be
    // allowed to start the slide out, or the new message would be shown too briefly.
    refuse(Qt::Key_F8);
    EXPECT_EQ(w().toast_label->text(), f8);
    EXPECT_TRUE(w().toast_active);
    EXPECT_EQ(w().toast_frame->y(), 485);
    // The first rest ends with nothing; the second runs in full before the toast leaves.
    fire_next_timer();
    EXPECT_TRUE(w().toast_frame->isVisible());
    EXPECT_EQ(w().toast_frame->y(), 485) << "the old rest does not take the new message away";
    // Adds up the delays until the toast leaves 485. The rest that moves it is included, because
    // its delay is added before the position is looked at again: 10 + 3500 = 3510.
    int waited = 0;
    while (!timers.empty() && w().toast_frame->y() == 485) waited += fire_next_timer();
    EXPECT_EQ(waited, 10 + 3500) << "the last step up, then its own full rest";
    EXPECT_EQ(w().toast_label->text(), f8);
    rest_of_course();
    EXPECT_FALSE(w().toast_active);
}

TEST_F(ToastRefusalTest, RefusalDuringTheSlideOut_BringsTheToastBackIn) {
    w().e_start->setFocus();
    refuse(Qt::Key_F7);
    ASSERT_TRUE(run_until([&] { return !timers.empty() && timers.front().ms == 3500; }));
    fire_next_timer();
    // At 540 or below the toast is halfway out, and the next step down is already queued when the
    // new refusal comes.
    ASSERT_TRUE(run_until([&] { return w().toast_frame->y() >= 540; })) << "on its way out";
    refuse(Qt::Key_F8);
    EXPECT_EQ(w().toast_label->text(), f8);

    std::vector<int> ys;
    // Stops in front of the rest without running it, so `ys` holds only the way back up.
    while (!timers.empty() && timers.front().ms != 3500) {
        fire_next_timer();
        if (w().toast_frame->isVisible()) ys.push_back(w().toast_frame->y());
    }
    ASSERT_FALSE(ys.empty());
    EXPECT_EQ(ys.back(), 485) << "back at its resting place";
    // Read backwards the values must not fall, so read forwards y never grows: 540, 535 and so on
    // to 485. A leftover step of the slide out would show up here as a larger y. Equal neighbours
    // are allowed.
    EXPECT_TRUE(std::is_sorted(ys.rbegin(), ys.rend())) << "only up";
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers.front().ms, 3500) << "then a full rest";
    rest_of_course();
    EXPECT_FALSE(w().toast_active);
    EXPECT_FALSE(w().toast_frame->isVisible());
}

TEST_F(ToastRefusalTest, RefusalsInARowKeepOneCourse) {
    w().e_start->setFocus();
    // No timer runs between the refusals. i = 0, 2 and 4 press F7, so F7 is also the last one.
    for (int i = 0; i < 5; ++i) refuse(i % 2 == 0 ? Qt::Key_F7 : Qt::Key_F8);
    EXPECT_EQ(w().toast_label->text(), f7);
    const std::vector<int> delays = rest_of_course();
    // Five independent courses would bring five rests.
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 3500), 1) << "one rest, for the last message";
    EXPECT_FALSE(w().toast_active);
}

// ---------------------------------------------------------------------------------------------------------------
// The toast lets clicks through

TEST_F(WindowTest, ClickOnTheToastReachesTheLanguageMenuUnderIt) {
    w().show_toast(QStringLiteral("Fehler: 'F7' ist hier schon die STOPP-Taste!"));
    while (!timers.empty() && timers.front().ms != 3500) fire_next_timer();  // at rest
    const QPoint menu_centre = w().lang_menu->mapTo(window.get(), w().lang_menu->rect().center());
    // If the toast did not lie over the menu, the click below would prove nothing.
    ASSERT_TRUE(w().toast_frame->geometry().contains(menu_centre)) << "the toast covers the menu";

    // The click goes to the native window, so Qt itself looks for the widget under the point.
    // Sending it to lang_menu directly would bypass the toast.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, menu_centre);
    EXPECT_TRUE(pump_until([&] { return w().lang_menu->view()->isVisible(); })) << "the menu opened";
    // An open popup takes the mouse and keyboard input, so it is closed before the test ends.
    w().lang_menu->hidePopup();
}

// ---------------------------------------------------------------------------------------------------------------
// No keyboard trap

struct KeyFieldRow {
    // Becomes the last part of the test name, so it may hold only letters, digits and underscores.
    const char* rule;
    Mode mode;
    // The rows are built before any window exists, so they hold functions that pick the widget
    // from the window of the running test.
    QLineEdit* (*field)(QuarnelloNeon&);
    QWidget* (*before)(QuarnelloNeon&);  // the control Tab comes from
    QWidget* (*after)(QuarnelloNeon&);   // the control Tab goes on to
    Qt::Key begin;                       // Enter or Space
    const char* shown;                   // the field after Tab was taken as its key
};

class KeyboardTrapTest : public WindowTest, public ::testing::WithParamInterface<KeyFieldRow> {};

TEST_P(KeyboardTrapTest, TabPassesThroughAndEnterOrSpaceTakesOneKey) {
    const KeyFieldRow& row = GetParam();
    w().switch_tab(row.mode);
    QLineEdit* field = row.field(w());
    const QString before_text = field->text();
    // Puts the focus on the neighbour, so that the Tab below enters the field by the keyboard.
    // Setting the focus on the field itself would skip that path.
    row.before(w())->setFocus(Qt::MouseFocusReason);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), field) << "Tab into the field";
    EXPECT_FALSE(w().is_capturing(field));
    // The field only waits now, so neither an ordinary key nor Escape may change its text.
    QTest::keyClick(field, Qt::Key_F5);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), before_text) << "a field reached by Tab takes no key by itself";

    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row.after(w())) << "and Tab moves on";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), field) << "Shift+Tab back into it";

    // The key that begins the capture is not taken as the field's value; the next key press is.
    QTest::keyClick(field, row.begin);
    EXPECT_TRUE(w().is_capturing(field));
    // While the field captures, Tab is data and must not move the focus. The same key two steps
    // later moves on again, which is what keeps the field from being a trap.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field) << "Tab is the one key it takes";
    EXPECT_EQ(field->text(), QString::fromUtf8(row.shown));
    EXPECT_FALSE(w().is_capturing(field)) << "then it only waits again";
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row.after(w())) << "so the next Tab moves on";
}

// The rows cover the three key fields and both keys that begin a capture. The lambdas for the
// neighbours name QWidget* as their return type, because a lambda converts to a function pointer
// only if the return types match exactly.
INSTANTIATE_TEST_SUITE_P(
    Fields, KeyboardTrapTest,
    ::testing::Values(
        KeyFieldRow{"start_key_field_by_enter", Mode::mouse_clicker, [](QuarnelloNeon& w) { return w.e_start; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.mouse_dropdown; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.btn_clear_start; }, Qt::Key_Return, "Tab"},
        KeyFieldRow{"stop_key_field_by_space", Mode::mouse_holder, [](QuarnelloNeon& w) { return w.e_stop; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.btn_reset_start; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.btn_clear_stop; }, Qt::Key_Space, "Tab"},
        KeyFieldRow{"action_key_field_by_enter", Mode::key_clicker, [](QuarnelloNeon& w) { return w.key_target_entry; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.e_ms; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.e_start; }, Qt::Key_Return, "Tab"},
        // Key Holder lists the key and empties the field.
        KeyFieldRow{"held_keys_field_by_space", Mode::key_holder, [](QuarnelloNeon& w) { return w.key_target_entry; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.slider; },
                    [](QuarnelloNeon& w) -> QWidget* { return w.key_holder_btn; }, Qt::Key_Space, ""}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(WindowTest, KeyFieldByKeyboardTakesEscapeAndKeepsCapturingAfterARefusal) {
    w().mouse_dropdown->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w().mouse_dropdown, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w().e_start);
    QTest::keyClick(w().e_start, Qt::Key_Space);
    // The refusal shows the toast but ends neither the focus nor the capture, so the user can
    // press another key at once.
    QTest::keyClick(w().e_start, Qt::Key_F7);  // the stop key: refused
    EXPECT_TRUE(w().toast_active);
    EXPECT_TRUE(w().is_capturing(w().e_start)) << "a refused key leaves room for another";
    // Escape is an ordinary key for a capturing field and does not cancel. The field shows
    // \"Esc\", while the stored name is \"escape\".
    QTest::keyClick(w().e_start, Qt::Key_Escape);
    EXPECT_EQ(w().e_start->text(), QStringLiteral("Esc"));
    EXPECT_EQ(state().hotkeys[0][START_KEY], "escape");
    EXPECT_FALSE(w().is_capturing(w().e_start));
}

TEST_F(WindowTest, ClickIntoAKeyFieldCapturesAtOnceAndKeyHolderListsOn) {
    QTest::mouseClick(w().e_stop, Qt::LeftButton);
    EXPECT_TRUE(w().is_capturing(w().e_stop));
    QTest::keyClick(w().e_stop, Qt::Key_F12);
    EXPECT_EQ(w().e_stop->text(), QStringLiteral("F12"));
    EXPECT_FALSE(w().is_capturing(w().e_stop)) << "one key, then Tab moves on";
    // The field already has the focus, so no focus event comes; the click alone has to begin the
    // capture.
    QTest::mouseClick(w().e_stop, Qt::LeftButton);
    EXPECT_TRUE(w().is_capturing(w().e_stop)) << "a click on the focused field captures again";

    // A click into the field of a window in the back: the window's activation hands the field its focus after
    // the click.
    w().setFocus(Qt::MouseFocusReason);
    // The press is sent before the focus and without a release, to get the order of events that an
    // activation brings. Focus with the activation reason alone does not capture, as the next test
    // checks, so the press must be remembered.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w().e_start->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w().e_start, &press);
    w().e_start->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(w().is_capturing(w().e_start));

    w().switch_tab(Mode::key_holder);
    QTest::mouseClick(w().key_target_entry, Qt::LeftButton);
    // Begun by a click, the Key Holder field goes on after each key, so Tab too lands in the list
    // and does not move the focus.
    for (Qt::Key k : {Qt::Key_A, Qt::Key_B, Qt::Key_Tab}) QTest::keyClick(w().key_target_entry, k);
    EXPECT_EQ(state().holder_keys, (std::vector<KeyText>{"a", "b", "tab"})) << "until the focus leaves";
    EXPECT_TRUE(w().is_capturing(w().key_target_entry));

    // Entered by the keyboard, it takes one key at a time like the others.
    w().slider->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w().slider, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w().key_target_entry);
    // Return begins the capture, C is taken and ends it, and D meets a field that only waits. The
    // list therefore grows by \"c\" alone.
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_C, Qt::Key_D}) QTest::keyClick(w().key_target_entry, k);
    EXPECT_EQ(state().holder_keys, (std::vector<KeyText>{"a", "b", "tab", "c"}));
}

// The listener hears every press in a focused key field too; the field decides, so each press acts once.
TEST_F(WindowTest, StartAndStopKeysWorkInAFieldThatOnlyWaitsAndOnlyStopInOneThatCaptures) {
    w().mouse_dropdown->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w().mouse_dropdown, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w().e_start);
    ASSERT_FALSE(w().is_capturing(w().e_start));
    // First path of the key: the field has it from the keyboard event and acts on it at once.
    QTest::keyClick(w().e_start, Qt::Key_F6);
    EXPECT_TRUE(state().clicking) << "a field that only waits lets the start key start";
    // Second path: the listener reports the same press, but its effect waits for the event loop.
    // Until processEvents runs below, the report is still pending, while F7 has already stopped
    // the run.
    ASSERT_TRUE(listener->emit_special("f6"));
    QTest::keyClick(w().e_start, Qt::Key_F7);
    EXPECT_FALSE(state().clicking);
    QApplication::processEvents();  // the listener's copy of F6 comes late: it must not start again
    EXPECT_FALSE(state().clicking) << "the listener's copy acted as well";
    EXPECT_EQ(w().e_start->text(), QStringLiteral("F6")) << "and the field took neither key";

    QTest::keyClick(w().e_start, Qt::Key_Return);
    ASSERT_TRUE(w().is_capturing(w().e_start));
    // This time the report arrives while the field captures, and the start key must be ignored
    // altogether.
    ASSERT_TRUE(listener->emit_special("f6"));
    QApplication::processEvents();
    EXPECT_FALSE(state().clicking) << "the global keys wait while a field captures";
    // A press the capturing field does not take stops, but never starts: F7 is refused here, F6 in the stop field.
    w().btn_start->click();
    ASSERT_TRUE(state().clicking);
    // F7 is the stop key and cannot become the start key as well. The refused press still stops
    // the run, and the field keeps capturing.
    QTest::keyClick(w().e_start, Qt::Key_F7);
    EXPECT_FALSE(state().clicking);
    EXPECT_TRUE(w().is_capturing(w().e_start));
    QTest::mouseClick(w().e_stop, Qt::LeftButton);
    // The mirror case: F6 is the start key and is refused as the stop key, but this press must not
    // start anything.
    QTest::keyClick(w().e_stop, Qt::Key_F6);
    EXPECT_FALSE(state().clicking) << "setting keys up never starts a run";

    // Back in the window by its activation, the field only waits.
    w().setFocus(Qt::MouseFocusReason);
    // Unlike in the test before, no mouse press comes first, so the field does not capture and F6
    // acts as the start key again.
    w().e_start->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_FALSE(w().is_capturing(w().e_start));
    QTest::keyClick(w().e_start, Qt::Key_F6);
    EXPECT_TRUE(state().clicking);
}

TEST_F(WindowTest, CaptureTakesAKeyPressedWithAModifierAndThenWaits) {
    QTest::mouseClick(w().e_start, Qt::LeftButton);
    // The Ctrl press reaches the field before Q does, yet the field must end up with Q and not
    // with Ctrl.
    QTest::keyClick(w().e_start, Qt::Key_Q, Qt::ControlModifier);  // Ctrl down, Q down and up, Ctrl up
    EXPECT_EQ(w().e_start->text(), QStringLiteral("Q"));
    EXPECT_FALSE(w().is_capturing(w().e_start)) << "once every key is up";
    QTest::mouseClick(w().e_start, Qt::LeftButton);
    QTest::keyClick(w().e_start, Qt::Key_Shift);
    EXPECT_EQ(w().e_start->text(), QStringLiteral("Shift links")) << "a modifier alone is a key too";
}

TEST_F(WindowTest, EnterPressesTheFocusedButton) {
    // A Qt push button reacts to the space bar by itself, but outside a dialog not to Enter, so
    // the window has to add this.
    w().btn_kh->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w().btn_kh, Qt::Key_Return);
    EXPECT_EQ(state().current_tab, Mode::key_holder);
    w().btn_start->setFocus(Qt::TabFocusReason);
    // Key_Enter is the key on the number pad and has a code of its own, apart from Key_Return on
    // the main block.
    QTest::keyClick(w().btn_start, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(state().clicking);
    w().btn_stop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w().btn_stop, Qt::Key_Return);
    EXPECT_FALSE(state().clicking);
    w().color_btns[3]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w().color_btns[3], Qt::Key_Return);
    EXPECT_EQ(w().accent_color, QStringLiteral("#7A00FF"));
}

// The real-window test walks back from STOPP with Shift+Tab to reach the key fields.
TEST_F(WindowTest, ShiftTabFromStoppReachesTheStopThenTheStartKeyField) {
    w().btn_stop->setFocus(Qt::MouseFocusReason);
    std::vector<QWidget*> walked;
    // Each press starts from the widget that has the focus now, so the walk follows the real tab
    // order backwards. The fourth press, index 3, reaches the stop field. The two buttons of the
    // start key come next, and index 6 is the start field.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        walked.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(walked[3], w().e_stop);
    EXPECT_EQ(walked[6], w().e_start);
}

// ---------------------------------------------------------------------------------------------------------------
// A hold time that can be set

// The key steps, one by one, are in the slider table of the engine tests.
TEST(HoldSteps, EachArrowPressChangesTheLabelAcrossTheWholeRange) {
    int presses = 0;
    std::string last = format_time_str(HOLD_MIN);
    // Starts at the bottom and takes the value of each step as the start of the next, so `presses`
    // counts the steps to HOLD_MAX.
    for (double t = HOLD_MIN; t < HOLD_MAX; ++presses) {
        const double next = QuarnelloNeon::hold_step(t, 1);
        // An ASSERT, because a step that did not grow would keep the loop running forever.
        ASSERT_GT(next, t);
        // Tenths have no exact binary form, so the way back is compared with the small tolerance
        // of EXPECT_DOUBLE_EQ.
        EXPECT_DOUBLE_EQ(QuarnelloNeon::hold_step(next, -1), t) << "down retraces up";
        const std::string shown = format_time_str(next);
        // Fails if format_time_str rounds more coarsely than the step, which would make a press
        // look as if it did nothing.
        EXPECT_NE(shown, last) << "no change shown at " << t;
        last = shown;
        t = next;
    }
    // 557 presses in all. The first 99 lead from 0.1 to 10 s, so they are 9.9 / 99 = 0.1 s each,
    // as are the 50 from 5 to 10 s.
    EXPECT_EQ(presses, 99 + 110 + 348);
    EXPECT_DOUBLE_EQ(QuarnelloNeon::hold_step(0.1, 99), 10.0) << "10 s is 99 presses from the bottom";
    EXPECT_DOUBLE_EQ(QuarnelloNeon::hold_step(5.0, 50), 10.0) << "and 50 from the default";
}

// A drag of the handle over the groove, pixel by pixel, reaches every whole second to a minute and every whole
// minute to an hour.
TEST_F(WindowTest, DragReachesEveryWholeSecondAndEveryWholeMinute) {
    w().switch_tab(Mode::mouse_holder);
    // The slider needs its final width before the loop below walks over its pixels.
    QApplication::processEvents();
    QSlider* s = w().slider;
    // Asks the style for the handle's rectangle with the slider's own range and position, since
    // QSlider offers no call for it. The rectangle moves with the value and has to be asked for
    // anew before each drag.
    auto handle = [&] {
        QStyleOptionSlider opt;
        opt.initFrom(s);
        opt.orientation = s->orientation();
        opt.minimum = s->minimum();
        opt.maximum = s->maximum();
        opt.sliderPosition = s->sliderPosition();
        opt.sliderValue = s->value();
        opt.singleStep = s->singleStep();
        opt.pageStep = s->pageStep();
        opt.subControls = QStyle::SC_All;
        return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
    };
    // Sends the event straight to the slider in its own coordinates. `held` is the state of the
    // buttons after the event, so a release passes NoButton.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, s->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(s, &e);
    };
    // A sorted set, so its first and last elements are the smallest and largest times reached.
    std::set<double> reached;
    const int y = s->height() / 2;
    for (int x = 0; x < s->width(); ++x) {
        // The press must hit the handle; on the groove beside it the slider would not start a
        // drag.
        const QPoint grip = handle().center();
        send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(x, y), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(x, y), Qt::NoButton);
        reached.insert(state().hold_duration);
        // Checked at every pixel, so label, stored time and the text for screen readers cannot
        // drift apart during a drag.
        ASSERT_EQ(w().lbl_slider_val->text(),
                  QStringLiteral("Dauer: ") + QString::fromStdString(format_time_str(state().hold_duration)));
        ASSERT_EQ(s->accessibleDescription(), w().lbl_slider_val->text()) << "what a screen reader says";
    }
    // count() compares exactly, so a drag has to store 7.0 and not a value close to it. 60 seconds
    // and 59 further minutes make 119 different times, and each needs at least one x of its own.
    for (int second = 1; second <= 60; ++second) EXPECT_TRUE(reached.count(second)) << second << " s";
    for (int minute = 1; minute <= 60; ++minute) EXPECT_TRUE(reached.count(minute * 60.0)) << minute << " min";
    EXPECT_TRUE(reached.count(HOLD_MIN));
    // Nothing below HOLD_MIN or above HOLD_MAX may turn up, and both ends must be reachable by the
    // mouse.
    EXPECT_EQ(*reached.begin(), HOLD_MIN);
    EXPECT_EQ(*reached.rbegin(), HOLD_MAX);
}

// ---------------------------------------------------------------------------------------------------------------
// Tooltips and the focus ring

TEST_F(WindowTest, SymbolButtonsSayInATooltipWhatTheyDoInBothLanguages) {
    // English comes last, so it is still the language when the exact text is checked after the
    // loop.
    for (const char* lang : {"Deutsch", "English"}) {
        w().change_language(QString::fromLatin1(lang));
        for (QPushButton* b : {w().btn_clear_start, w().btn_reset_start, w().btn_clear_stop, w().btn_reset_stop}) {
            EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
            EXPECT_EQ(b->toolTip(), b->accessibleName()) << b->objectName().toStdString();
        }
    }
    EXPECT_EQ(w().btn_clear_start->toolTip(), QStringLiteral("Clear start key"));
    w().change_language(QStringLiteral("Deutsch"));
    EXPECT_EQ(w().btn_reset_stop->toolTip(), QStringLiteral("Stopp Taste zurücksetzen"));
}

TEST_F(WindowTest, ColourDotReachedByTheKeyboardShowsAFocusRing) {
    QPushButton* dot = w().color_btns[2];
    const QPoint centre = dot->mapTo(w().sidebar, dot->rect().center());
    // y grows downwards, so the point lies 14 pixels below the centre.
    const QPoint on_ring = centre + QPoint(0, 14);  // below the dot, between it and the language menu
    auto sidebar_pixel = [&](QPoint p) { return w().sidebar->grab().toImage().pixelColor(p); };
    // Shows that the point is plain sidebar without a ring; otherwise the bright pixel further
    // down would prove nothing.
    ASSERT_EQ(sidebar_pixel(on_ring), QColor(SIDEBAR_COLOR));

    w().color_btns[1]->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w().color_btns[1], Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dot);
    EXPECT_TRUE(w().swatch_focus_ring->isVisible());
    // Compares lightness, out of 255, and not the exact colour, because smoothing mixes the ring's
    // edge with the ground.
    EXPECT_GT(sidebar_pixel(on_ring).lightness(), 200) << "a white ring round the dot";
    const QPoint next_dot = w().color_btns[3]->mapTo(w().sidebar, w().color_btns[3]->rect().center());
    EXPECT_EQ(sidebar_pixel(next_dot), QColor(NEON_COLORS[3])) << "the ring stays clear of the next dot";

    // The dot may keep the focus after the click; what decides is how the focus came, by the
    // keyboard or by the mouse.
    QTest::mouseClick(dot, Qt::LeftButton);
    EXPECT_FALSE(w().swatch_focus_ring->isVisible()) << "a click leaves no ring";
    EXPECT_EQ(sidebar_pixel(on_ring), QColor(SIDEBAR_COLOR));
    // Gives a dot the focus as the keyboard would, so the next line tests that losing the focus
    // takes the ring away.
    w().color_btns[1]->setFocus(Qt::TabFocusReason);
    w().setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(w().swatch_focus_ring->isVisible()) << "gone with the focus";
}

}  // namespace
}  // namespace qn::test
