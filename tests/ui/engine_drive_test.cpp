/*
 * Drives the whole window through clicks, typed text and key presses from a fake listener, and
 * checks what becomes of them in the state, the widgets and the calls that reach a fake
 * synthesizer. The worker thread sleeps on a manual clock, so time passes only when a test
 * advances it, and a test first waits until the worker is parked again. Work from the listener or
 * another thread is posted to the UI thread, so its effect shows only after the event loop has
 * run. The later tests make the synthesizer or the listener fail, or open the window on a backend
 * that cannot work. There the window must show what is really going on, and START and STOP must
 * stay usable.
 */
#include <QKeySequence>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/key_text.h"
#include "platform/platform_error.h"
#include "window_fixture.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

using EngineDriveTest = WindowTest;

// Waits until the worker blocks again and returns how far ahead of the manual clock its deadline lies.
MonoClock::duration parked_for(FakeWaiter& waiter) {
    // Callers also use this as a barrier when they ignore the result: once it returns, the worker
    // has finished its current round and waits, so the next advance or click cannot overlap a
    // round still under way.
    const auto deadline = waiter.wait_for_parked();
    EXPECT_TRUE(deadline.has_value()) << "the worker did not come back to its wait";
    // After a timeout the failure is already recorded, and zero keeps the caller going without
    // reading an empty optional. An idle worker waits until MonoTime::max(), so the result is then
    // a huge duration, not zero.
    return deadline ? *deadline - waiter.now() : MonoClock::duration::zero();
}

TEST_F(EngineDriveTest, StartClicksAtTheIntervalAndStopEndsIt) {
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    EXPECT_TRUE(state().clicking);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: NEON AKTIV"));
    EXPECT_EQ(text_color(w().status_lbl), accent_text(QStringLiteral("#002385")).on_dark);
    EXPECT_EQ(fill(w().btn_start), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(text_color(w().btn_start), QStringLiteral("#000000")) << "black letters on the white fill";
    EXPECT_EQ(w().btn_start->text(), QStringLiteral("START"));

    // The first click comes at once, without any advance of the clock; only the second one needs
    // the interval to pass.
    ASSERT_TRUE(synth->wait_for_call_count(1));
    EXPECT_EQ(parked_for(*waiter), 100ms);
    // Exactly the interval and no more: a worker that waited even slightly longer than 100 ms
    // would not deliver the second click.
    waiter->advance(100ms);
    ASSERT_TRUE(synth->wait_for_call_count(2));
    EXPECT_EQ(synth->calls_of(InputCall::Kind::click_button),
              (std::vector<InputCall>{InputCall::click(MouseButton::left), InputCall::click(MouseButton::left)}));

    // Lets the worker finish the round of the second click before STOP is pressed. Otherwise the
    // stop could fall in the middle of that round.
    parked_for(*waiter);
    QTest::mouseClick(w().btn_stop, Qt::LeftButton);
    EXPECT_FALSE(state().clicking);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Gestoppt"));
    EXPECT_EQ(text_color(w().status_lbl), QStringLiteral("#FF0044"));
    EXPECT_EQ(fill(w().btn_start), QStringLiteral("#002385"));
    EXPECT_EQ(text_color(w().btn_start), QStringLiteral("#FFFFFF")) << "white letters on navy";
    parked_for(*waiter);
    // One second is ten intervals of 100 ms, so a worker that had missed the stop would click
    // again. The wait before this line lets it settle after the stop, and the one after it gives
    // such a click the time to show up before the calls are counted.
    waiter->advance(1s);
    parked_for(*waiter);
    EXPECT_EQ(synth->calls_of(InputCall::Kind::click_button).size(), 2u) << "no click after the stop";
}

TEST_F(EngineDriveTest, IntervalFieldsAreMirroredOnEveryChange) {
    // Selecting all first makes the typed text replace the old content instead of being added to
    // it.
    w().e_ms->selectAll();
    type_text(w().e_ms, "abc");
    EXPECT_EQ(state().interval_ms, "abc");
    // One unreadable field makes the whole interval empty, even though the other fields are fine.
    // The raw text is kept in the state all the same.
    EXPECT_EQ(state().get_interval(), std::nullopt) << "not a number";

    w().e_s->selectAll();
    type_text(w().e_s, "1");
    w().e_ms->selectAll();
    type_text(w().e_ms, "500");
    EXPECT_EQ(state().interval_s, "1");
    EXPECT_EQ(state().interval_ms, "500");
    // 1 s and 500 ms add up to 1.5 s, a value that a double holds exactly, so plain equality is
    // enough.
    EXPECT_EQ(state().get_interval(), 1.5);

    for (QLineEdit* e : {w().e_h, w().e_m, w().e_s, w().e_ms}) e->clear();
    EXPECT_EQ(state().interval_h, "");
    // Empty fields count as zero, and a sum of zero gives no interval, just like text that is no
    // number. The toasts tested further down keep the two cases apart.
    EXPECT_EQ(state().get_interval(), std::nullopt) << "no time at all";

    // setText sends Qt's textChanged but not textEdited, which only typing sends. The mirrored
    // values therefore have to follow changes made by the program too.
    w().e_s->setText(QStringLiteral("1"));
    w().e_ms->setText(QStringLiteral("500"));
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    ASSERT_TRUE(synth->wait_for_call_count(1));
    EXPECT_EQ(parked_for(*waiter), 1500ms) << "the worker sleeps the mirrored interval";
}

// A field with text that gives no time refuses every start; its border shows which one it is. What is a number
// depends on the window's language: German "1,5" and "1.000", English "1.5" and "1,000".
struct IntervalTextRow {
    const char* rule;
    const char* lang;
    const char* text;
    // True when the field keeps the accent colour. That includes the empty text, which counts as
    // zero; a single blank does not.
    bool number;
};

// WindowTest is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class IntervalFieldBorderTest : public WindowTest, public ::testing::WithParamInterface<IntervalTextRow> {};

TEST_P(IntervalFieldBorderTest, IsAlertRedWhileTheTextIsNotANumber) {
    const IntervalTextRow& row = GetParam();
    w().change_language(QString::fromLatin1(row.lang));
    const QString accent = w().accent_color;
    w().e_s->setText(QStringLiteral("1"));  // a time beside the field, so that only the field itself is judged
    w().e_ms->setText(QString::fromUtf8(row.text));
    // Only the edited field may turn red. The other three are checked as well, because marking all
    // four is reserved for the case of no time at all.
    const QString expected = row.number ? accent : QString::fromLatin1(ALERT_COLOR);
    EXPECT_EQ(border_color_of(w().e_ms), expected);
    for (QLineEdit* other : {w().e_h, w().e_m, w().e_s}) EXPECT_EQ(border_color_of(other), accent);

    // A new accent recolours the borders, and keeps the alert on the field that is still not a number.
    QTest::mouseClick(w().color_btns[4], Qt::LeftButton);
    const QString red_accent = w().accent_color;
    // If the button gave the same accent as before, the checks below could not show that the
    // borders were recoloured.
    ASSERT_NE(red_accent, accent);
    EXPECT_EQ(border_color_of(w().e_ms), row.number ? red_accent : QString::fromLatin1(ALERT_COLOR));
    EXPECT_EQ(border_color_of(w().e_s), red_accent);

    // "100" has no separator and is a number in both languages, so it ends the alert in every row.
    w().e_ms->setText(QStringLiteral("100"));
    EXPECT_EQ(border_color_of(w().e_ms), red_accent) << "the border comes back once the text is a number";
}

// The pairs show that the same text changes its meaning with the language: "1,5" is a number in
// German only, and "1.5" in English only. In German "1.5" is refused, not read as 15, although
// "1.000" passes with a thousands point. "1.000,5" is 1000.5 in German, while in English its marks
// stand the wrong way round.
INSTANTIATE_TEST_SUITE_P(Texts, IntervalFieldBorderTest,
                         ::testing::Values(IntervalTextRow{"german_decimal_comma", "Deutsch", "1,5", true},
                                           IntervalTextRow{"english_decimal_comma", "English", "1,5", false},
                                           IntervalTextRow{"english_thousands_comma", "English", "1,000", true},
                                           IntervalTextRow{"german_thousands_point", "Deutsch", "1.000", true},
                                           IntervalTextRow{"german_both_marks", "Deutsch", "1.000,5", true},
                                           IntervalTextRow{"english_marks_the_german_way", "English", "1.000,5", false},
                                           IntervalTextRow{"negative", "Deutsch", "-100", false},
                                           IntervalTextRow{"unit_after_the_number", "Deutsch", "500ms", false},
                                           IntervalTextRow{"letters", "English", "abc", false},
                                           IntervalTextRow{"blank_alone", "Deutsch", " ", false},
                                           IntervalTextRow{"empty_counts_zero", "Deutsch", "", true},
                                           IntervalTextRow{"decimal_point_in_german", "Deutsch", "1.5", false},
                                           IntervalTextRow{"decimal_point_in_english", "English", "1.5", true},
                                           IntervalTextRow{"spaces_around", "English", " 250 ", true},
                                           IntervalTextRow{"exponent", "Deutsch", "1e3", true}),
                         [](const auto& info) { return std::string(info.param.rule); });

// No time at all (every field empty or 0) is no one field's fault: all four show it until one holds a time.
TEST_F(EngineDriveTest, NoTimeAtAllMarksAllFourFields) {
    const QString accent = w().accent_color;
    const QString alert = QString::fromLatin1(ALERT_COLOR);
    // The milliseconds field holds the window's initial 100 ms, so setting it to 0 leaves no time
    // in any field.
    w().e_ms->setText(QStringLiteral("0"));
    for (QLineEdit* e : {w().e_h, w().e_m, w().e_s, w().e_ms}) EXPECT_EQ(border_color_of(e), alert);
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    EXPECT_FALSE(state().clicking);
    EXPECT_EQ(
        w().toast_label->text(),
        QStringLiteral("Fehler: Kein Intervall! Trag in 'Std', 'Min', 'Sek' oder 'Ms' eine Zeit \u00fcber 0 ein."));
    // Clearing goes through the same check as typing a 0: empty fields are numbers, but their sum
    // is still no time. The alert must therefore stay on all four.
    for (QLineEdit* e : {w().e_h, w().e_m, w().e_s, w().e_ms}) e->clear();
    for (QLineEdit* e : {w().e_h, w().e_m, w().e_s, w().e_ms}) EXPECT_EQ(border_color_of(e), alert);
    // A change in one field has to update the borders of the other three, as the missing time was
    // marked on all of them.
    w().e_m->setText(QStringLiteral("2"));
    for (QLineEdit* e : {w().e_h, w().e_m, w().e_s, w().e_ms}) EXPECT_EQ(border_color_of(e), accent);
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    EXPECT_TRUE(state().clicking);
}

TEST_F(EngineDriveTest, LanguageSwitchMarksTheFieldsAgain) {
    w().e_s->setText(QStringLiteral("1,5"));
    const QString accent = w().accent_color;
    EXPECT_EQ(border_color_of(w().e_s), accent);
    // The text itself does not change here, so no textChanged arrives from the field. The language
    // switch has to judge the fields again by itself, and in both directions.
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(border_color_of(w().e_s), QString::fromLatin1(ALERT_COLOR)) << "a comma is no decimal mark in English";
    w().change_language(QStringLiteral("Deutsch"));
    EXPECT_EQ(border_color_of(w().e_s), accent);
}

// "1,5" typed into the German window's seconds field is one and a half seconds, however it is started.
TEST_F(EngineDriveTest, GermanDecimalCommaRunsAtItsInterval) {
    w().e_s->selectAll();
    type_text(w().e_s, "1,5");
    w().e_ms->selectAll();
    // Without this the initial 100 ms would be added to the 1.5 s, and the worker would sleep 1600
    // ms.
    type_text(w().e_ms, "0");
    ASSERT_TRUE(listener->emit_special("f6"));
    // The fake listener's press is only posted, so the event loop has to run before the state
    // changes.
    ASSERT_TRUE(pump_until([&] { return state().clicking; }));
    ASSERT_TRUE(synth->wait_for_call_count(1));
    EXPECT_EQ(parked_for(*waiter), 1500ms);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: NEON AKTIV"));
}

// A field without a number: START and the start key start nothing, and the toast names the field by the caption
// the person reads above it, in the window's language. The border stays red.
struct RefusalRow {
    const char* rule;
    const char* lang;
    // A pointer to member, because the rows are built before any window exists; the test applies
    // it to its own window with `w().*row.field`.
    QLineEdit* QuarnelloNeon::*field;
    const char* text;
    bool by_key;  // the start key F6, else a click on START
    const char* toast;
};

// GoogleTest finds this function through the namespace of its argument and uses it to print the
// parameter. Without it, the struct would be printed as raw bytes.
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.rule; }

class IntervalRefusalTest : public WindowTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(IntervalRefusalTest, StartsNothingAndTheToastNamesTheField) {
    const RefusalRow& row = GetParam();
    w().change_language(QString::fromLatin1(row.lang));
    // Read after the language change and before the start, so a difference later on can come only
    // from the refused start and not from the translation.
    const QString status = w().status_lbl->text();
    QLineEdit* field = w().*row.field;
    field->selectAll();
    type_text(field, row.text);
    if (row.by_key) {
        ASSERT_TRUE(listener->emit_special("f6"));
        // The start key takes the way through the event loop, so the toast has to be waited for.
        // The click in the other branch is handled before QTest::mouseClick returns.
        ASSERT_TRUE(pump_until([&] { return w().toast_active; })) << "no toast";
    } else {
        QTest::mouseClick(w().btn_start, Qt::LeftButton);
    }
    EXPECT_TRUE(w().toast_active);
    EXPECT_EQ(w().toast_label->text(), QString::fromUtf8(row.toast));
    // Within the frame's fixed 50 less its margins of 3, at the wrap width.
    EXPECT_LE(w().toast_label->heightForWidth(480), 44) << "the text does not fit into the toast";
    EXPECT_FALSE(state().clicking);
    EXPECT_EQ(w().status_lbl->text(), status) << "the status line claims no run";
    // A running action turns this button white; the accent colour shows that none is running.
    EXPECT_EQ(fill(w().btn_start), w().accent_color);
    EXPECT_EQ(border_color_of(field), QString::fromLatin1(ALERT_COLOR));
    // MonoTime::max() is the deadline of a worker with nothing to do. Because the worker is parked
    // at this point, the empty call list below does not just mean that a click has not happened
    // yet.
    EXPECT_EQ(waiter->wait_for_parked(), std::optional<MonoTime>(MonoTime::max())) << "the worker stays idle";
    EXPECT_TRUE(synth->calls().empty());
}

// The rows cover four kinds of refusal, each with its own text: no number ("1,5,"), an unclear
// mark ("0.5" in German), a negative number and no time at all. The last kind names all four
// captions, since no single field is at fault; "0.000" in the English window is a readable number
// and therefore ends up there.
INSTANTIATE_TEST_SUITE_P(
    Fields, IntervalRefusalTest,
    ::testing::Values(RefusalRow{"german_letters_in_ms_by_start", "Deutsch", &QuarnelloNeon::e_ms, "abc", false,
                                 "Fehler: Im Feld 'Ms' steht keine Zahl!"},
                      RefusalRow{"german_blank_minutes_by_key", "Deutsch", &QuarnelloNeon::e_m, " ", true,
                                 "Fehler: Im Feld 'Min' steht keine Zahl!"},
                      RefusalRow{"german_two_commas_in_seconds_by_key", "Deutsch", &QuarnelloNeon::e_s, "1,5,", true,
                                 "Fehler: Im Feld 'Sek' steht keine Zahl!"},
                      RefusalRow{"english_decimal_comma_in_seconds_by_key", "English", &QuarnelloNeon::e_s, "1,5", true,
                                 "Error: the number in the 'Sec' field is unclear! Please write it as 1.5 or 1,000"},
                      RefusalRow{"german_decimal_point_in_seconds_by_start", "Deutsch", &QuarnelloNeon::e_s, "0.5",
                                 false,
                                 "Fehler: Die Zahl im Feld 'Sek' ist unklar! Bitte so schreiben: 1,5 oder 1.000"},
                      RefusalRow{"english_letters_in_hours_by_start", "English", &QuarnelloNeon::e_h, "x", false,
                                 "Error: the 'Hr' field holds no number!"},
                      RefusalRow{"german_negative_ms_by_key", "Deutsch", &QuarnelloNeon::e_ms, "-500", true,
                                 "Fehler: Im Feld 'Ms' steht eine negative Zahl!"},
                      RefusalRow{"english_negative_minutes_by_start", "English", &QuarnelloNeon::e_m, "-1", false,
                                 "Error: the 'Min' field holds a negative number!"},
                      RefusalRow{"german_no_time_by_start", "Deutsch", &QuarnelloNeon::e_ms, "0", false,
                                 "Fehler: Kein Intervall! Trag in 'Std', 'Min', 'Sek' oder 'Ms' eine Zeit \u00fcber 0 "
                                 "ein."},
                      RefusalRow{"english_no_time_by_key", "English", &QuarnelloNeon::e_ms, "0.000", true,
                                 "Error: no interval! Enter a time above 0 in 'Hr', 'Min', 'Sec' or 'Ms'."}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(EngineDriveTest, MouseMenuChoiceIsMirroredAndUsed) {
    w().mouse_dropdown->setCurrentIndex(1);
    // The state keeps the menu's text in the window's language, not a button number. The click at
    // the end proves that the engine still finds the right button from "Rechts".
    EXPECT_EQ(state().mouse_btn_text, "Rechts");
    EXPECT_EQ(w().mouse_btn_var.get(), QStringLiteral("Rechts"));
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    ASSERT_TRUE(synth->wait_for_call_count(1));
    EXPECT_EQ(synth->calls().front(), InputCall::click(MouseButton::right));
}

// The hold slider's keys from a hold time: 0.1 s below 10 s, 1 s below 2 min, 10 s above; page keys ten steps.
struct SliderRow {
    const char* rule;
    // The hold time set before the key press. It decides the size of the step, because the step
    // depends on the current time and not on the handle's position.
    double from;
    Qt::Key key;
    double seconds;
    const char* label;
};

class SliderTest : public WindowTest, public ::testing::WithParamInterface<SliderRow> {};

TEST_P(SliderTest, KeyStoresSecondsRendersTheLabelAndMovesTheHandle) {
    const SliderRow& row = GetParam();
    w().switch_tab(Mode::mouse_holder);
    // Sets the time directly instead of moving the handle, so each row starts at its exact number
    // of seconds.
    w().set_hold_time(row.from);
    w().slider->setFocus();
    QTest::keyClick(w().slider, row.key);
    EXPECT_EQ(state().hold_duration, row.seconds);  // exact: every step lands on exactly these doubles
    EXPECT_EQ(w().lbl_slider_val->text(), QString::fromUtf8(row.label));
    // The handle is derived from the stored seconds. On a coarse part of the scale its position
    // may stand for a slightly different time, so only the position is compared and not the
    // seconds read back from it.
    EXPECT_EQ(w().slider->value(), QuarnelloNeon::slider_position(row.seconds)) << "the handle follows";
}

// At a limit the direction decides: from 10.0 a step up adds a second and gives 11.0, while a step
// down takes a tenth and gives 9.9. A page key makes ten single steps, each with its own size:
// from 9.5, five tenths reach 10.0 and five seconds reach 15.0. Steps at either end of the range
// leave the time where it is.
INSTANTIATE_TEST_SUITE_P(
    Keys, SliderTest,
    ::testing::Values(SliderRow{"left_end_is_0_1", 5.0, Qt::Key_Home, 0.1, "Dauer: 0.1s"},
                      SliderRow{"right_end_is_3600", 5.0, Qt::Key_End, 3600.0, "Dauer: 1h 0m 0s"},
                      SliderRow{"arrow_moves_a_tenth", 5.0, Qt::Key_Right, 5.1, "Dauer: 5.1s"},
                      SliderRow{"page_key_moves_ten_tenths", 5.0, Qt::Key_PageDown, 4.0, "Dauer: 4.0s"},
                      SliderRow{"tenth_below_ten_seconds", 9.9, Qt::Key_Right, 10.0, "Dauer: 10.0s"},
                      SliderRow{"tenth_down_to_ten_seconds", 10.0, Qt::Key_Left, 9.9, "Dauer: 9.9s"},
                      SliderRow{"second_above_ten_seconds", 10.0, Qt::Key_Up, 11.0, "Dauer: 11.0s"},
                      SliderRow{"second_below_two_minutes", 90.0, Qt::Key_Right, 91.0, "Dauer: 1m 31s"},
                      SliderRow{"second_down_to_two_minutes", 120.0, Qt::Key_Down, 119.0, "Dauer: 1m 59s"},
                      SliderRow{"ten_seconds_above_two_minutes", 120.0, Qt::Key_Right, 130.0, "Dauer: 2m 10s"},
                      SliderRow{"ten_seconds_down_near_the_top", 3600.0, Qt::Key_Left, 3590.0, "Dauer: 59m 50s"},
                      SliderRow{"page_crosses_into_seconds", 9.5, Qt::Key_PageUp, 15.0, "Dauer: 15.0s"},
                      SliderRow{"page_is_ten_times_ten_seconds", 600.0, Qt::Key_PageDown, 500.0, "Dauer: 8m 20s"},
                      SliderRow{"no_step_below_the_bottom", 0.1, Qt::Key_Left, 0.1, "Dauer: 0.1s"},
                      SliderRow{"no_step_above_the_top", 3600.0, Qt::Key_PageUp, 3600.0, "Dauer: 1h 0m 0s"}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST(SliderScale, PositionsMapToSecondsBothWays) {
    // The two ends have to come back as exactly the same doubles; the values between them may
    // differ by a few units in the last place, which EXPECT_DOUBLE_EQ allows.
    EXPECT_EQ(QuarnelloNeon::slider_seconds(QuarnelloNeon::slider_position(HOLD_MIN)), 0.1);
    EXPECT_EQ(QuarnelloNeon::slider_seconds(QuarnelloNeon::slider_position(HOLD_MAX)), 3600.0);
    for (double s : {0.1, 0.5, 5.0, 90.0, 600.0, 3540.0}) {
        EXPECT_DOUBLE_EQ(QuarnelloNeon::slider_seconds(QuarnelloNeon::slider_position(s)), s) << s;
    }
    // 1220 s has no position of its own and lands on the one for 1200 s. The handle is coarser
    // here than the keys' 10-second steps, so the hold time cannot be kept in the slider's
    // position alone.
    EXPECT_DOUBLE_EQ(QuarnelloNeon::slider_seconds(QuarnelloNeon::slider_position(1220.0)), 1200.0) << "nearest";
    EXPECT_EQ(QuarnelloNeon::slider_position(-3.0), QuarnelloNeon::slider_position(HOLD_MIN));
    EXPECT_EQ(QuarnelloNeon::slider_position(1e9), QuarnelloNeon::slider_position(HOLD_MAX));
    // NaN answers every < and > with false, so it can slip through a clamp built from comparisons.
    // It has to end at the lower end of the scale like any other value that is too small.
    EXPECT_EQ(QuarnelloNeon::slider_position(std::nan("")), QuarnelloNeon::slider_position(HOLD_MIN));
}

TEST_F(EngineDriveTest, GlobalKeysStartAndStopThroughTheEventLoop) {
    ASSERT_TRUE(listener->emit_special("f6"));
    EXPECT_FALSE(state().clicking) << "dispatched on the UI thread, not on the listener's";
    EXPECT_TRUE(pump_until([&] { return state().clicking; }));
    ASSERT_TRUE(listener->emit_special("f7"));
    EXPECT_TRUE(pump_until([&] { return !state().clicking; }));
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Gestoppt"));
}

TEST_F(EngineDriveTest, GlobalKeysWaitWhileAKeyFieldHasTheFocus) {
    // The press that assigns a key in a field reaches the listener too; it must not act as that key.
    for (QLineEdit* field : {w().e_start, w().e_stop}) {
        field->setFocus();
        // Focus needs an active window. If it did not arrive, the press below would start the
        // clicker for a good reason, and the test would blame the wrong thing.
        ASSERT_EQ(QApplication::focusWidget(), field);
        ASSERT_TRUE(listener->emit_special("f6"));
        QApplication::processEvents();  // runs the posted dispatch
        EXPECT_FALSE(state().clicking) << field->accessibleName().toStdString();
    }
    // This mode has its own keys and its own field for the key to press, so the press below is F10
    // instead of F6.
    w().switch_tab(Mode::key_clicker);
    w().key_target_entry->setFocus();
    ASSERT_TRUE(listener->emit_special("f10"));
    QApplication::processEvents();
    EXPECT_FALSE(state().clicking) << "action-key field";

    // Moves the focus to the window itself, so that none of its key fields has it any more.
    w().setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(listener->emit_special("f10"));
    EXPECT_TRUE(pump_until([&] { return state().clicking; })) << "the keys work again once the focus leaves";
}

// The listener keeps the presses of the keys that act from the focused program: the two keys of the mode on screen,
// following every change of mode and key, and none while a key field waits for its new key.
TEST_F(EngineDriveTest, TheModeOnScreensKeysAreTakenExceptWhileAKeyFieldHasTheFocus) {
    using Keys = std::vector<std::string>;
    // The start key comes first and the stop key second; these are the keys the window begins
    // with.
    EXPECT_EQ(listener->taken_keys(), (Keys{"f6", "f7"}));
    w().switch_tab(Mode::key_clicker);
    EXPECT_EQ(listener->taken_keys(), (Keys{"f10", "f11"}));
    QTest::mouseClick(w().btn_clear_start, Qt::LeftButton);
    EXPECT_EQ(listener->taken_keys(), (Keys{"f11"})) << "a cleared key is no longer taken";

    w().e_start->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w().e_start);
    EXPECT_EQ(listener->taken_keys(), Keys{}) << "the field must get every key";
    // The new key is stored at once, but the field keeps the focus after taking it. So nothing may
    // be taken yet, neither the old keys nor the new F5.
    press_key(w().e_start, Qt::Key_F5);
    ASSERT_EQ(state().hotkeys[mode_index(Mode::key_clicker)][START_KEY], "f5");
    EXPECT_EQ(listener->taken_keys(), Keys{});

    w().setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(listener->taken_keys(), (Keys{"f5", "f11"}));
    // Each mode has its own pair, so the F5 assigned in the key clicker must not appear here.
    QTest::mouseClick(w().btn_kh, Qt::LeftButton);
    EXPECT_EQ(listener->taken_keys(), (Keys{"f3", "f4"}));
}

// A start or stop key that another program holds still acts, but reaches the focused program too: a toast says so
// in the window's language, naming the keys as the fields show them, in full within the toast; once per key.
TEST_F(EngineDriveTest, KeysAnotherProgramHoldsAreToldInAToastOnce) {
    struct Row {
        const char* lang;
        Mode mode;
        std::vector<std::string> held;
        const char* toast;
    };
    // No key appears in two rows. All rows use the same window, and a key that was reported once
    // is not reported again, so a repeated key would bring no toast.
    const Row rows[] = {
        {"Deutsch",
         Mode::mouse_clicker,
         {"f6"},
         "Hinweis: Ein anderes Programm belegt die Taste 'F6', sie erreicht auch andere Programme!"},
        {"English",
         Mode::mouse_holder,
         {"f8"},
         "Note: another program holds the key 'F8', so it reaches other programs too!"},
        {"Deutsch",
         Mode::key_holder,
         {"f3", "f4"},
         "Hinweis: Ein anderes Programm belegt die Tasten 'F3' und 'F4', sie erreichen auch andere Programme!"},
        {"English",
         Mode::key_clicker,
         {"f10", "f11"},
         "Note: another program holds the keys 'F10' and 'F11', so they reach other programs too!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lang);
        w().change_language(QString::fromUtf8(row.lang));
        w().switch_tab(row.mode);
        // An empty label is the starting point: any text found later must come from the report
        // that follows.
        w().toast_label->clear();
        // The report is made on another thread, as the window has to cope with calls from outside
        // the UI thread. The join finishes the call before the event loop runs. ASSERT_TRUE inside
        // the lambda leaves only the lambda, so a failure there is recorded while the test goes
        // on.
        std::thread([&] { ASSERT_TRUE(listener->report_not_taken(row.held)); }).join();
        ASSERT_TRUE(pump_until([&] { return !w().toast_label->text().isEmpty(); })) << "no toast";
        EXPECT_TRUE(w().toast_active);
        EXPECT_EQ(w().toast_label->text(), QString::fromUtf8(row.toast));
        // Within the frame's fixed 50 less its margins of 3, at the wrap width.
        EXPECT_LE(w().toast_label->heightForWidth(480), 44) << "the text does not fit into the toast";

        // The listener grabs again (a key field had the focus) and is refused again: nothing more is said.
        w().toast_label->clear();
        // An empty list reports that every key is taken again. It must not make the window forget
        // which keys it has already told about, or the next refusal would bring the toast back.
        std::thread([&] { ASSERT_TRUE(listener->report_not_taken({})); }).join();
        std::thread([&] { ASSERT_TRUE(listener->report_not_taken(row.held)); }).join();
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(w().toast_label->text().isEmpty()) << "told again";
    }
}

// The stop key works wherever the focus is, a key field of this window included; the one press that a field takes
// as its new key does nothing else.
struct FieldStopRow {
    const char* rule;
    Mode mode;
    int field;  // 0 start, 1 stop, 2 action key
    Qt::Key key;
    // Whether the run goes on after the press. The same value is checked twice, once after the
    // field's own event and once after the listener's copy.
    bool still_running;
};

class FieldStopTest : public WindowTest, public ::testing::WithParamInterface<FieldStopRow> {};

TEST_P(FieldStopTest, StopKeyInAFocusedFieldStopsUnlessTheFieldTakesIt) {
    const FieldStopRow& row = GetParam();
    w().switch_tab(row.mode);
    w().btn_start->click();
    // Without a running action, every row that expects a stop would pass without testing anything.
    ASSERT_TRUE(state().clicking);
    QLineEdit* field = row.field == 0 ? w().e_start : row.field == 1 ? w().e_stop : w().key_target_entry;
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    press_key(field, row.key, Qt::NoModifier);
    // The field handles the press directly, so its result is there at once, before the listener's
    // copy is sent. This tells a stop made by the field from one made by the global key.
    EXPECT_EQ(state().clicking, row.still_running);
    // The global listener hears the same press; while the field has the focus it waits.
    ASSERT_TRUE(listener->emit_special(key_lower(QKeySequence(row.key).toString().toStdString())));
    // Runs the posted copy of the press. By then F12 in the second field is already the stop key,
    // so a copy that acted would end a run that must go on.
    QApplication::processEvents();
    EXPECT_EQ(state().clicking, row.still_running) << "the listener's copy of the press acted as well";
}

// The third value picks the field: 0 start, 1 stop, 2 action key. The mode picks which keys are in
// force, which is why the same test uses F7, F8, F11 and F4.
INSTANTIATE_TEST_SUITE_P(
    Presses, FieldStopTest,
    ::testing::Values(
        // F7 is refused in the start field (it is the stop key) and so stops.
        FieldStopRow{"refused_stop_key_stops", Mode::mouse_clicker, 0, Qt::Key_F7, false},
        // The stop field already holds F7: pressing it again changes nothing and so it stops.
        FieldStopRow{"stop_key_again_in_its_own_field_stops", Mode::mouse_clicker, 1, Qt::Key_F7, false},
        // F12 becomes the new stop key: that press only assigns it.
        FieldStopRow{"new_stop_key_is_only_assigned", Mode::mouse_clicker, 1, Qt::Key_F12, true},
        FieldStopRow{"start_key_in_a_field_does_nothing", Mode::mouse_holder, 1, Qt::Key_F8, true},
        // The key rules let the action key and a held key be the mode's own stop key: the field takes it.
        FieldStopRow{"stop_key_taken_as_the_action_key_is_only_assigned", Mode::key_clicker, 2, Qt::Key_F11, true},
        FieldStopRow{"stop_key_added_to_the_held_keys_is_only_added", Mode::key_holder, 2, Qt::Key_F4, true}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(EngineDriveTest, MouseHolderCountsDownAndStopsByItself) {
    w().switch_tab(Mode::mouse_holder);
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    // Read without any waiting: the button is pressed during the click on START itself, not later
    // by the worker.
    EXPECT_EQ(synth->held_buttons(), std::vector<MouseButton>{MouseButton::left});
    EXPECT_TRUE(pump_until([&] { return w().lbl_time_left->text() == QStringLiteral("Übrig: 5.0s"); }));

    // The countdown must be waiting on the clock before the hold time is advanced; the second wait
    // below does the same before the extra 20 ms.
    parked_for(*waiter);
    waiter->advance(5s);
    parked_for(*waiter);
    waiter->advance(20ms);  // past the end, whatever the rounding of the end time in seconds
    EXPECT_TRUE(pump_until([&] { return !state().clicking; }));
    EXPECT_TRUE(synth->nothing_held());
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Gestoppt"));
    EXPECT_EQ(w().lbl_time_left->text(), QStringLiteral("Übrig: --"));
}

TEST_F(EngineDriveTest, LeavingARunningHolderReleasesWhatItHolds) {
    w().switch_tab(Mode::mouse_holder);
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    ASSERT_FALSE(synth->nothing_held());
    QTest::mouseClick(w().btn_kc, Qt::LeftButton);
    EXPECT_TRUE(synth->nothing_held());
    // Exactly one release: leaving the mode stops the run, and building the next view must not
    // send another.
    EXPECT_EQ(synth->calls_of(InputCall::Kind::release_button).size(), 1u);
    EXPECT_EQ(state().current_tab, Mode::key_clicker);
}

TEST_F(EngineDriveTest, ClosingTheWindowReleasesAHeldButtonAndEndsTheThreads) {
    w().switch_tab(Mode::mouse_holder);
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    ASSERT_EQ(synth->held_buttons(), std::vector<MouseButton>{MouseButton::left});
    // The release has to happen while the window closes. No event loop runs between this line and
    // the checks, so nothing may be left to a posted task.
    EXPECT_TRUE(w().close());
    EXPECT_TRUE(synth->nothing_held());
    EXPECT_FALSE(listener->listening());
    EXPECT_FALSE(state().clicking);
}

TEST_F(EngineDriveTest, PostedTasksRunInOrderAndNotAfterShutdown) {
    std::vector<int> ran;
    // `i` is captured by value because the loop ends before a task runs; `ran` is captured by
    // reference and outlives the window's queue.
    for (int i = 0; i < 5; ++i) w().post_to_ui([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty()) << "posting returns at once";
    EXPECT_TRUE(pump_until([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));

    // Posted before the shutdown but not yet run. Shutdown has to drop tasks that are already
    // waiting, as they could otherwise touch a window that has ended its work.
    w().post_to_ui([&ran] { ran.push_back(99); });
    w().shutdown();
    QApplication::processEvents();
    EXPECT_EQ(ran.size(), 5u);
}

TEST_F(EngineDriveTest, AFailingPostedTaskDoesNotStopTheOthers) {
    testing::internal::CaptureStderr();
    bool after = false;
    // The exception must be caught around each single task and written to standard error. If it
    // left the event handler, the task behind it would not run.
    w().post_to_ui([] { throw std::runtime_error("boom"); });
    w().post_to_ui([&after] { after = true; });
    EXPECT_TRUE(pump_until([&] { return after; }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boom"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------
// Failed starts and stops

struct FailedStopRow {
    const char* rule;
    // The expected status is in this language too, because a refused language switch leaves the
    // window as it was.
    const char* language;  // of the window before the switch
    // Takes the window as an argument, since the rows exist before the test creates one. "View" is
    // meant widely: one row only presses STOP.
    std::function<void(QuarnelloNeon&)> switch_view;
    const char* status;
};

// A std::function has no readable form, so the row is printed by its name.
void PrintTo(const FailedStopRow& row, std::ostream* os) { *os << row.rule; }

class FailedStopTest : public WindowTest, public ::testing::WithParamInterface<FailedStopRow> {};

// A holder run whose release fails is still running: the switch must not build another mode's view over it,
// and the next stop releases the button after all.
TEST_P(FailedStopTest, SwitchDoesNotGoOnAndTheNextStopReleases) {
    const FailedStopRow& row = GetParam();
    w().change_language(QString::fromLatin1(row.language));
    QTest::mouseClick(w().btn_mh, Qt::LeftButton);
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    ASSERT_EQ(synth->held_buttons(), std::vector<MouseButton>{MouseButton::left});
    // Accent and heading are noted while the run is going, to be compared after the refused
    // switch. The colour row would otherwise change the first and the mode rows the second.
    const QString accent = w().accent_color;
    const QString heading = w().header_lbl->text();

    // Every release fails from here until clear_failures, so the stop that comes with the switch
    // cannot let go of the button.
    synth->fail_kind(InputCall::Kind::release_button);
    // The failure is reported on standard error. It is captured and dropped here, since only the
    // window's reaction is being checked.
    testing::internal::CaptureStderr();
    row.switch_view(w());
    testing::internal::GetCapturedStderr();

    EXPECT_TRUE(state().clicking);
    EXPECT_EQ(state().current_tab, Mode::mouse_holder);
    EXPECT_EQ(state().current_lang, row.language);
    EXPECT_EQ(w().lang_menu->currentText(), QString::fromLatin1(row.language));
    EXPECT_EQ(w().accent_color, accent);
    EXPECT_EQ(fill(w().btn_mh), accent) << "the running mode stays selected";
    EXPECT_EQ(w().header_lbl->text(), heading);
    EXPECT_EQ(w().status_lbl->text(), QString::fromUtf8(row.status));
    EXPECT_EQ(text_color(w().status_lbl), QString::fromLatin1(ALERT_COLOR));
    EXPECT_EQ(fill(w().btn_start), QString::fromLatin1(HIGHLIGHT_COLOR)) << "START still shows the running action";

    synth->clear_failures();
    QTest::mouseClick(w().btn_stop, Qt::LeftButton);
    EXPECT_FALSE(state().clicking);
    EXPECT_TRUE(synth->nothing_held());
    // The fake records failed calls as well: the first release belongs to the refused switch and
    // the second to this stop. A window that took the button for released after the first attempt
    // would show only one.
    EXPECT_EQ(synth->calls_of(InputCall::Kind::release_button).size(), 2u) << "the stop tried the release again";
}

// Each row takes another way to the same stop: changing the mode, the language or the colour ends
// a run first, and the last row presses STOP directly. The language row sends textActivated, the
// signal Qt reserves for a choice made by the user.
INSTANTIATE_TEST_SUITE_P(
    Switches, FailedStopTest,
    ::testing::Values(
        FailedStopRow{"mode_switch_german", "Deutsch",
                      [](QuarnelloNeon& w) { QTest::mouseClick(w.btn_kc, Qt::LeftButton); },
                      "Status: Stopp fehlgeschlagen"},
        FailedStopRow{"mode_switch_english", "English",
                      [](QuarnelloNeon& w) { QTest::mouseClick(w.btn_mc, Qt::LeftButton); }, "Status: Stop failed"},
        FailedStopRow{"language_switch", "Deutsch",
                      [](QuarnelloNeon& w) { Q_EMIT w.lang_menu->textActivated(QStringLiteral("English")); },
                      "Status: Stopp fehlgeschlagen"},
        FailedStopRow{"colour_choice", "English",
                      [](QuarnelloNeon& w) { QTest::mouseClick(w.color_btns[3], Qt::LeftButton); },
                      "Status: Stop failed"},
        FailedStopRow{"stop_button", "Deutsch", [](QuarnelloNeon& w) { QTest::mouseClick(w.btn_stop, Qt::LeftButton); },
                      "Status: Stopp fehlgeschlagen"}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(EngineDriveTest, FailedMouseHolderPressIsNotShownAsARunningAction) {
    QTest::mouseClick(w().btn_mh, Qt::LeftButton);
    synth->fail_kind(InputCall::Kind::press_button);
    testing::internal::CaptureStderr();
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    testing::internal::GetCapturedStderr();

    EXPECT_FALSE(state().clicking);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Start fehlgeschlagen"));
    EXPECT_EQ(text_color(w().status_lbl), QString::fromLatin1(ALERT_COLOR));
    EXPECT_EQ(fill(w().btn_start), w().accent_color) << "START does not turn white";
    // parked_for subtracts the current time, so an idle worker's deadline of MonoTime::max()
    // appears here as the rest up to that maximum. A countdown begun by mistake would give a few
    // seconds at most.
    EXPECT_EQ(parked_for(*waiter), MonoTime::max() - waiter->now()) << "the worker has nothing to count down";
    QApplication::processEvents();
    EXPECT_EQ(w().lbl_time_left->text(), QStringLiteral("Übrig: --"));

    w().change_language(QStringLiteral("English"));
    // The press is still set to fail, so this second start fails as well and shows the same status
    // in the new language.
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Start failed"));
}

TEST_F(EngineDriveTest, ListenerThatDiesShowsTheNoticeAndStartAndStopStillWork) {
    const std::string reason = "The connection to the X display was lost. Global start and stop keys no longer work.";
    testing::internal::CaptureStderr();
    // The loss is reported from a foreign thread, so the window may not touch its widgets in that
    // call; the notice appears only once the event loop has run.
    std::thread([&] { listener->lose(reason); }).join();
    EXPECT_TRUE(pump_until([&] { return !w().platform_notice_lbl->isHidden(); }));
    // Reading the captured text also ends the capture, so it comes after the pump that waits for
    // the notice.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(reason), std::string::npos);
    EXPECT_TRUE(w().platform_notice_lbl->text().contains(QString::fromStdString(reason)));
    EXPECT_EQ(look_of(w().platform_notice_lbl).text_color, QString::fromLatin1(ALERT_COLOR));
    EXPECT_EQ(w().platform_problem(), QString::fromStdString(reason));

    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    EXPECT_TRUE(synth->wait_for_call_count(1)) << "START still clicks";
    QTest::mouseClick(w().btn_stop, Qt::LeftButton);
    EXPECT_FALSE(state().clicking);
}

// ---------------------------------------------------------------------------------------------------------------
// A backend that cannot work here

TEST(UnavailableBackend, WindowOpensSaysWhyAndSurvivesStart) {
    const QString reason = QStringLiteral("No X display: DISPLAY is not set. Start the program in a desktop session.");
    testing::internal::CaptureStderr();
    // The reason goes in twice: inside the error from which the backend is made, and as the text
    // that the window shows in its notice and tooltip.
    QuarnelloNeon window(create_unavailable_backend(PlatformError(reason.toStdString())), reason);
    window.show();
    const std::string banner = testing::internal::GetCapturedStderr();
    EXPECT_NE(banner.find(reason.toStdString()), std::string::npos);
    EXPECT_TRUE(is_placed(window.platform_notice_lbl));
    EXPECT_TRUE(window.platform_notice_lbl->text().contains(reason));
    EXPECT_EQ(window.platform_notice_lbl->toolTip(), reason);
    EXPECT_EQ(look_of(window.platform_notice_lbl).text_color, QString::fromLatin1(ALERT_COLOR));
    EXPECT_EQ(window.status_lbl->text(), QStringLiteral("Status: Keine Eingabe m\u00f6glich"));

    window.switch_tab(Mode::mouse_holder);
    QTest::mouseClick(window.btn_start, Qt::LeftButton);  // nothing to press the held button with
    EXPECT_FALSE(window.state().clicking) << "no run that could not click once";
    // STOP without a run before it must do nothing and must not fail, even with a backend that
    // cannot send anything.
    QTest::mouseClick(window.btn_stop, Qt::LeftButton);
    EXPECT_FALSE(window.state().clicking);
}

TEST(UnavailableBackend, ListenerThatCannotStartIsReportedToo) {
    FakeBackend fake = create_fake_backend();
    // Has to be set before the window is built, because the constructor already starts the
    // listener.
    fake.listener->fail_next_start("XInput2 is missing");
    testing::internal::CaptureStderr();
    // Only the backend moves into the window. The listener and synthesizer handles in `fake` stay
    // usable, and the last check reads the clicks through them.
    QuarnelloNeon window(std::move(fake.backend));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.platform_problem(), QStringLiteral("XInput2 is missing"));
    EXPECT_FALSE(window.platform_notice_lbl->isHidden());
    QTest::mouseClick(window.btn_start, Qt::LeftButton);
    EXPECT_TRUE(fake.synthesizer->wait_for_call_count(1)) << "START still works without global keys";
}

}  // namespace
}  // namespace qn::test
