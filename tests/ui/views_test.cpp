/*
 * Drives the real window over the fake backend and checks how a change of mode or language alters
 * which widgets are placed and what they say. Two parameterized suites run one body over rows of
 * expected values, while the plain tests cover sequences that a row cannot express. The fixture
 * builds a fresh window for each test, so the expectations count on its start state: German, mouse
 * clicker mode, nothing running. Timers that the window schedules are recorded and not run, so
 * nothing they would do happens during a test.
 */
#include "window_fixture.h"

namespace qn::test {
namespace {

// Rows are filled by position, so the four adjacent booleans must keep their order: holder frame,
// dropdown, target entry, holder widgets. Key Holder, for example, is true, false, true, true.
struct ViewRow {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold just
    // letters, digits and underscores.
    const char* rule;
    Mode mode;
    const char* lang;
    const char* header;
    const char* interval_title;
    // Decides frame_clicker as well, which must be placed exactly when this is false.
    bool holder_frame;
    bool dropdown;
    bool target_entry;
    bool holder_widgets;
    // Compared only when `target_entry` is true; the other rows leave it empty as filler.
    const char* target_text;
    const char* start_text;
    const char* stop_text;
    const char* start_caption;
};

class SwitchTabTest : public WindowTest, public ::testing::WithParamInterface<ViewRow> {};

TEST_P(SwitchTabTest, BuildsTheViewOfTheModeInTheLanguage) {
    const ViewRow& row = GetParam();
    state().append_holder_key("x");  // the target entry must be emptied in Key Holder whatever it showed
    // The language goes first, so the mode switch after it has to build the view with texts of a
    // language that is already set.
    w().change_language(QString::fromLatin1(row.lang));
    w().switch_tab(row.mode);

    EXPECT_EQ(state().current_tab, row.mode);
    EXPECT_EQ(w().header_lbl->text(), QString::fromUtf8(row.header));
    EXPECT_EQ(w().lbl_interval->text(), QString::fromUtf8(row.interval_title));
    EXPECT_EQ(is_placed(w().frame_holder), row.holder_frame);
    // Checking both frames catches a switch that places the new one and forgets to take the old
    // one away.
    EXPECT_EQ(is_placed(w().frame_clicker), !row.holder_frame);
    EXPECT_EQ(is_placed(w().mouse_dropdown), row.dropdown);
    EXPECT_EQ(is_placed(w().key_target_entry), row.target_entry);
    EXPECT_EQ(is_placed(w().key_holder_lbl), row.holder_widgets);
    EXPECT_EQ(is_placed(w().key_holder_btn), row.holder_widgets);
    if (row.target_entry) {
        EXPECT_EQ(w().key_target_entry->text(), QString::fromUtf8(row.target_text));
    }
    EXPECT_EQ(w().e_start->text(), QString::fromUtf8(row.start_text));
    EXPECT_EQ(w().e_stop->text(), QString::fromUtf8(row.stop_text));
    EXPECT_EQ(w().lbl_hk_start->text(), QString::fromUtf8(row.start_caption));

    // The order must agree with mode_index, since the loop compares the position with it: for
    // mouse_holder the selected button is the one at index 1, btn_mh.
    QPushButton* nav[] = {w().btn_mc, w().btn_mh, w().btn_kc, w().btn_kh};
    for (std::size_t i = 0; i < 4; ++i) {
        const bool selected = i == mode_index(row.mode);
        // QString() equals any empty string, so an unselected button must report no fill of its
        // own rather than a background colour.
        EXPECT_EQ(fill(nav[i]), selected ? QStringLiteral("#002385") : QString()) << i;
        EXPECT_EQ(text_color(nav[i]), selected ? QStringLiteral("#FFFFFF") : QString::fromLatin1(TEXT_SUB)) << i;
    }

    // A second run with nothing changed in between leaves the window as the first left it.
    const QString header = w().header_lbl->text();
    w().switch_tab(row.mode);
    EXPECT_EQ(w().header_lbl->text(), header);
    EXPECT_EQ(is_placed(w().key_holder_btn), row.holder_widgets);
    EXPECT_EQ(is_placed(w().frame_holder), row.holder_frame);
}

// Covers the four modes in both languages. Captions follow the language but hotkeys belong to the
// mode: the mouse clicker shows F6 and F7 in German and in English, the key holder F3 and F4.
INSTANTIATE_TEST_SUITE_P(
    Modes, SwitchTabTest,
    ::testing::Values(ViewRow{"mouse_clicker_de", Mode::mouse_clicker, "Deutsch", "Maus Klicker", "Intervall", false,
                              true, false, false, "", "F6", "F7", "Start Taste"},
                      ViewRow{"mouse_holder_de", Mode::mouse_holder, "Deutsch", "Maus Holder", "Haltedauer", true, true,
                              false, false, "", "F8", "F9", "Start Taste"},
                      ViewRow{"key_clicker_de_shows_action_key", Mode::key_clicker, "Deutsch", "Key Clicker",
                              "Intervall", false, false, true, false, "A", "F10", "F11", "Start Taste"},
                      ViewRow{"key_holder_de_empties_action_field", Mode::key_holder, "Deutsch", "Key Holder",
                              "Haltedauer", true, false, true, true, "", "F3", "F4", "Start Taste"},
                      ViewRow{"mouse_clicker_en", Mode::mouse_clicker, "English", "Mouse Clicker", "Interval", false,
                              true, false, false, "", "F6", "F7", "Start Key"},
                      ViewRow{"mouse_holder_en", Mode::mouse_holder, "English", "Mouse Holder", "Hold Time", true, true,
                              false, false, "", "F8", "F9", "Start Key"},
                      ViewRow{"key_clicker_en", Mode::key_clicker, "English", "Key Clicker", "Interval", false, false,
                              true, false, "A", "F10", "F11", "Start Key"},
                      ViewRow{"key_holder_en", Mode::key_holder, "English", "Key Holder", "Hold Time", true, false,
                              true, true, "", "F3", "F4", "Start Key"}),
    [](const auto& info) { return std::string(info.param.rule); });

// The window starts in the mouse clicker mode, so each of the two clicks has to change
// current_tab; neither check can pass on the start value.
TEST_F(WindowTest, NavigationButtonsSwitchTheMode) {
    QTest::mouseClick(w().btn_kh, Qt::LeftButton);
    EXPECT_EQ(state().current_tab, Mode::key_holder);
    QTest::mouseClick(w().btn_mh, Qt::LeftButton);
    EXPECT_EQ(state().current_tab, Mode::mouse_holder);
}

TEST_F(WindowTest, HolderLabelListsKeysUpperCasedOrNone) {
    w().switch_tab(Mode::key_holder);
    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Tasten: KEINE"));
    // The keys go straight into the state, so the test has to ask for the label's refresh itself
    // with update_holder_lbl.
    state().append_holder_key("a");
    state().append_holder_key("f5");
    // Upper-casing ß yields two letters, so the label shows SS. A conversion that maps one
    // character to one character would fail here.
    state().append_holder_key("ß");
    w().update_holder_lbl();
    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Tasten: A, F5, SS"));
    // No refresh call follows this time: the language switch alone must rebuild the label from the
    // held keys.
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Keys: A, F5, SS"));
}

// A cleared hotkey is an empty string in the state, and the field shows a word for it. That word
// must follow the language, here from KEINE to NONE, and must give way to F6 after the reset.
TEST_F(WindowTest, EmptyHotkeyShowsNoneInTheLanguage) {
    QTest::mouseClick(w().btn_clear_start, Qt::LeftButton);
    EXPECT_EQ(state().hotkeys[0][START_KEY], "");
    EXPECT_EQ(w().e_start->text(), QStringLiteral("KEINE"));
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(w().e_start->text(), QStringLiteral("NONE"));
    QTest::mouseClick(w().btn_reset_start, Qt::LeftButton);
    EXPECT_EQ(w().e_start->text(), QStringLiteral("F6"));
    EXPECT_TRUE(timers.empty()) << "no toast for a reset that went through";
}

// Builds a clash between two modes. Mouse Clicker gives up F7, Key Clicker takes it as its start
// key, and then Mouse Clicker asks for its default back. Granting that would leave F7 with two
// meanings, so the reset must change nothing and name the mode and role that hold the key.
TEST_F(WindowTest, RefusedResetShowsToastAndKeepsTheKeyEmpty) {
    QTest::mouseClick(w().btn_clear_stop, Qt::LeftButton);  // F7 is free now
    w().switch_tab(Mode::key_clicker);
    w().e_start->setFocus();
    press_key(w().e_start, Qt::Key_F7);  // Key Clicker's start key becomes F7
    // The reset button works on the mode on show, so the test returns to the one whose stop key it
    // cleared.
    w().switch_tab(Mode::mouse_clicker);
    QTest::mouseClick(w().btn_reset_stop, Qt::LeftButton);
    EXPECT_TRUE(w().toast_active);
    EXPECT_EQ(w().toast_label->text(), QStringLiteral("Fehler: 'F7' wird bei 'Key Clicker' (START) genutzt!"));
    EXPECT_EQ(w().e_stop->text(), QStringLiteral("KEINE"));
    EXPECT_EQ(state().hotkeys[0][STOP_KEY], "");
}

TEST_F(WindowTest, HolderModeResetsCountdownClickerModeLeavesIt) {
    // Writes the countdown directly, so that a leftover time is on show without an action having
    // to run.
    w().show_time_left("Übrig: 3.2s");
    w().switch_tab(Mode::key_clicker);
    EXPECT_EQ(w().lbl_time_left->text(), QStringLiteral("Übrig: 3.2s"));
    w().switch_tab(Mode::mouse_holder);
    EXPECT_EQ(w().lbl_time_left->text(), QStringLiteral("Übrig: --"));
    w().show_time_left("Übrig: 1.0s");
    // In a holder mode the language switch resets the countdown too: the 1.0s is dropped, not
    // carried over into the English text.
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(w().lbl_time_left->text(), QStringLiteral("Left: --"));
}

TEST_F(WindowTest, ModeSwitchWithoutActionKeepsTheStatusLine) {
    // Leaves a status that differs from the start in text and colour, so a mode switch that
    // rewrote either one would show.
    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    QTest::mouseClick(w().btn_stop, Qt::LeftButton);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Gestoppt"));
    w().switch_tab(Mode::key_holder);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Gestoppt"));
    EXPECT_EQ(text_color(w().status_lbl), QStringLiteral("#FF0044"));
}

struct LanguageRow {
    const char* rule;
    bool run_before;  // start and stop once before the switch
    bool running;     // an action runs at the switch
    const char* status;
    const char* status_color;
};

class ChangeLanguageTest : public WindowTest, public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(ChangeLanguageTest, RewritesStatusTextAndKeepsOrSetsItsColour) {
    const LanguageRow& row = GetParam();
    // The rows steer the engine directly. Starting and stopping leaves a red status with nothing
    // running, while `running` leaves an action under way for the language switch to meet.
    if (row.run_before) {
        w().engine().start_clicking();
        w().engine().stop_clicking();
    }
    if (row.running) w().engine().start_clicking();
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(w().status_lbl->text(), QString::fromLatin1(row.status));
    EXPECT_EQ(text_color(w().status_lbl), QString::fromLatin1(row.status_color));
    // Holds for all the rows: an action that was running has been stopped by the switch, and the
    // other rows had none.
    EXPECT_FALSE(state().clicking);
}

// Text and colour are separate results. After an earlier stop the text returns to Ready while the
// red stays; with an action running, the switch stops it, so the status reads Stopped in English.
INSTANTIATE_TEST_SUITE_P(
    Status, ChangeLanguageTest,
    ::testing::Values(LanguageRow{"never_run_keeps_grey_ready", false, false, "Status: Ready", TEXT_SUB},
                      LanguageRow{"after_a_stop_ready_keeps_the_stop_red", true, false, "Status: Ready", ALERT_COLOR},
                      LanguageRow{"while_running_stops_in_the_new_language", false, true, "Status: Stopped",
                                  ALERT_COLOR}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(WindowTest, ChangeLanguageRelabelsAndLeavesFixedTexts) {
    // slider_position turns seconds into the slider's own value. Ninety seconds passes the minute
    // mark, so the label has to split it into 1m 30s.
    w().slider->setValue(QuarnelloNeon::slider_position(90.0));
    // Emitting the signal runs the connected code as a choice would, but does not by itself change
    // the menu's current item.
    w().lang_menu->textActivated(QStringLiteral("English"));  // as a choice in the menu
    EXPECT_EQ(state().current_lang, "English");
    EXPECT_EQ(w().lbl_slider_val->text(), QStringLiteral("Time: 1m 30s")) << "also while a clicker mode hides it";
    EXPECT_EQ(w().btn_mc->text(), QStringLiteral("Mouse Clicker"));
    EXPECT_EQ(w().btn_kc->text(), QStringLiteral("Key Clicker"));
    EXPECT_EQ(w().lbl_color->text(), QStringLiteral("Theme Color"));
    EXPECT_EQ(w().lbl_h->text(), QStringLiteral("Hr"));
    EXPECT_EQ(w().lbl_s->text(), QStringLiteral("Sec"));
    EXPECT_EQ(w().key_holder_btn->text(), QStringLiteral("Reset"));
    EXPECT_EQ(w().header_lbl->text(), QStringLiteral("Mouse Clicker"));
    EXPECT_EQ(w().lbl_hk_stop->text(), QStringLiteral("Stop Key"));

    // The menu entries, the two button captions and the placeholder keep their German wording
    // after the switch. lang_var, checked last, does follow the choice.
    EXPECT_EQ(w().mouse_dropdown->itemText(0), QStringLiteral("Links"));
    EXPECT_EQ(w().mouse_dropdown->itemText(2), QStringLiteral("Mitte"));
    EXPECT_EQ(w().mouse_dropdown->currentText(), QStringLiteral("Links"));
    EXPECT_EQ(w().btn_start->text(), QStringLiteral("START"));
    EXPECT_EQ(w().btn_stop->text(), QStringLiteral("STOPP"));
    EXPECT_EQ(w().key_target_entry->placeholderText(), QStringLiteral("Aktionstaste..."));
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Quarnello NEON"));
    EXPECT_EQ(w().lang_var.get(), QStringLiteral("English"));

    // This time the language is changed by a call and not through the menu, and the menu must
    // still show it.
    w().change_language(QStringLiteral("Deutsch"));
    EXPECT_EQ(w().lang_menu->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(w().lbl_slider_val->text(), QStringLiteral("Dauer: 1m 30s"));
}

// The message is fixed when the toast is shown: the switch neither translates it nor ends the
// toast.
TEST_F(WindowTest, LanguageSwitchLeavesAShowingToastAsItIs) {
    w().show_toast(QStringLiteral("Fehler: 'F7' ist hier schon die STOPP-Taste!"));
    w().change_language(QStringLiteral("English"));
    EXPECT_TRUE(w().toast_active);
    EXPECT_EQ(w().toast_label->text(), QStringLiteral("Fehler: 'F7' ist hier schon die STOPP-Taste!"));
}

}  // namespace
}  // namespace qn::test
