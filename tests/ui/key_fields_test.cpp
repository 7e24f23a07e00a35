/*
 * Sends key events to the start, stop and action key fields of a real window and checks what the
 * user sees (field text, toast, holder label) and what the state keeps. The table covers one key
 * press per row; the tests after it cover sequences, such as changing mode or language between
 * presses. The expected texts rely on the fixture starting each test with German texts and its
 * preset keys. Shown names and stored key texts differ, for example "Strg links" and "control_l",
 * so the two are checked separately.
 */
#include "window_fixture.h"

namespace qn::test {
namespace {

enum class Field { start, stop, target };

struct CaptureRow {
    const char* rule;
    Mode mode;
    Field field;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* field_text;    // the field afterwards
    const char* toast;         // "" when none is shown
    const char* holder_label;  // "" when not checked
};

// WindowTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class KeyCaptureTest : public WindowTest, public ::testing::WithParamInterface<CaptureRow> {
protected:
    // The same three widgets serve all modes, so which key a field shows depends on the tab chosen
    // before. A new Field value would fall through to the action key entry.
    QLineEdit* field_of(Field f) {
        return f == Field::start ? w().e_start : f == Field::stop ? w().e_stop : w().key_target_entry;
    }
};

TEST_P(KeyCaptureTest, CarriesOutTheOutcomeAndNeverTypesByItself) {
    const CaptureRow& row = GetParam();
    // The tab must be switched before the press, because it decides whose keys the fields show and
    // change: the start field holds F6 in the mouse clicker but F10 in the key clicker.
    w().switch_tab(row.mode);
    QLineEdit* field = field_of(row.field);
    field->setFocus();
    press_key(field, row.key, row.mods);

    EXPECT_EQ(field->text(), QString::fromUtf8(row.field_text));
    // Checked in both directions: a row with an empty toast fails if any toast appears, so a
    // silent refusal and an accepted key both have to stay quiet.
    EXPECT_EQ(w().toast_active, *row.toast != '\0');
    if (*row.toast) {
        EXPECT_EQ(w().toast_label->text(), QString::fromUtf8(row.toast));
    }
    if (*row.holder_label) {
        EXPECT_EQ(w().key_holder_lbl->text(), QString::fromUtf8(row.holder_label));
    }
}

const Qt::KeyboardModifiers NONE = Qt::NoModifier;
// These texts quote the name shown to the user, not the stored key text. DUP_ACTION needs "a" to
// be the action key from the start, since the row that expects it presses nothing before.
const char* const DUP_STOP = "Fehler: 'F7' ist hier schon die STOPP-Taste!";
const char* const DUP_START = "Fehler: 'F6' ist hier schon die START-Taste!";
const char* const DUP_ACTION = "Fehler: 'A' ist schon als Aktionstaste belegt!";

// A refused or ignored key leaves the old text in place: F7 on the mouse clicker's start field
// keeps "F6" and shows a toast, while a dead key keeps "F6" without one. The conflict rule is not
// the same both ways: a stop field refuses the action key, yet the key clicker's action field
// accepts F10, its own start key. Rule strings serve as test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCaptureTest,
    ::testing::Values(
        CaptureRow{"start_stores_a_free_function_key", Mode::mouse_clicker, Field::start, Qt::Key_F5, NONE, "F5", "",
                   ""},
        CaptureRow{"start_takes_its_own_key_again", Mode::mouse_clicker, Field::start, Qt::Key_F6, NONE, "F6", "", ""},
        CaptureRow{"start_refuses_the_stop_key", Mode::mouse_clicker, Field::start, Qt::Key_F7, NONE, "F6", DUP_STOP,
                   ""},
        CaptureRow{"stop_refuses_the_start_key", Mode::mouse_clicker, Field::stop, Qt::Key_F6, NONE, "F7", DUP_START,
                   ""},
        CaptureRow{"start_refuses_another_modes_key", Mode::key_clicker, Field::start, Qt::Key_F8, NONE, "F10",
                   "Fehler: 'F8' wird bei 'Maus Holder' (START) genutzt!", ""},
        CaptureRow{"stop_refuses_the_action_key_and_types_nothing", Mode::mouse_holder, Field::stop, Qt::Key_A, NONE,
                   "F9", DUP_ACTION, ""},
        CaptureRow{"letter_f_is_a_character_not_a_function_key", Mode::mouse_clicker, Field::start, Qt::Key_F, NONE,
                   "F", "", ""},
        CaptureRow{"ctrl_letter_gives_the_letter", Mode::mouse_clicker, Field::stop, Qt::Key_Q, Qt::ControlModifier,
                   "Q", "", ""},
        CaptureRow{"tab_is_captured_as_a_key", Mode::mouse_clicker, Field::start, Qt::Key_Tab, NONE, "Tab", "", ""},
        CaptureRow{"escape_is_captured_as_a_key", Mode::mouse_clicker, Field::stop, Qt::Key_Escape, NONE, "Esc", "",
                   ""},
        CaptureRow{"backspace_does_not_erase_the_field", Mode::mouse_clicker, Field::start, Qt::Key_Backspace, NONE,
                   "R\u00fccktaste", "", ""},
        CaptureRow{"dead_key_is_ignored", Mode::mouse_clicker, Field::start, Qt::Key_Dead_Acute, NONE, "F6", "", ""},
        CaptureRow{"target_in_key_clicker_stores_the_action_key", Mode::key_clicker, Field::target, Qt::Key_X, NONE,
                   "X", "", ""},
        CaptureRow{"target_in_key_clicker_takes_its_own_start_key", Mode::key_clicker, Field::target, Qt::Key_F10, NONE,
                   "F10", "", ""},
        CaptureRow{"target_in_key_holder_appends_and_empties", Mode::key_holder, Field::target, Qt::Key_A, NONE, "", "",
                   "Tasten: A"},
        CaptureRow{"target_in_mouse_mode_shows_the_key_only", Mode::mouse_clicker, Field::target, Qt::Key_Z, NONE, "Z",
                   "", ""}),
    [](const auto& info) { return std::string(info.param.rule); });

// No tab is chosen before the first press, so the test relies on the window starting in the mode
// kept in slot 0 of hotkeys.
TEST_F(WindowTest, CapturedKeysReachTheState) {
    w().e_start->setFocus();
    press_key(w().e_start, Qt::Key_F5);
    EXPECT_EQ(state().hotkeys[0][START_KEY], "f5");
    EXPECT_EQ(state().hotkeys[1][START_KEY], "f8") << "other modes keep theirs";

    w().switch_tab(Mode::key_clicker);
    press_key(w().key_target_entry, Qt::Key_X);
    EXPECT_EQ(state().target_key, "x");
    // The press uses Y, not X again, so that a wrong assignment would show up in target_key.
    w().switch_tab(Mode::mouse_clicker);
    press_key(w().key_target_entry, Qt::Key_Y);
    EXPECT_EQ(state().target_key, "x") << "the action field of a mouse mode assigns nothing";
}

// Named keys show by the names on the keyboard, in the window's language, and change with it; the keys kept are the
// system's key texts, which the engine matches.
TEST_F(WindowTest, NamedKeysShowByTheirNamesAndFollowTheLanguage) {
    w().switch_tab(Mode::key_holder);
    // QTest has no text for AltGr, and it types none.
    QKeyEvent alt_gr(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so an event on the stack is fine and the
    // result can be checked straight away.
    QApplication::sendEvent(w().key_target_entry, &alt_gr);
    QKeyEvent alt_gr_up(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier);
    QApplication::sendEvent(w().key_target_entry, &alt_gr_up);
    press_key(w().key_target_entry, Qt::Key_Space);
    // The list keeps the order of the presses, and AltGr is stored under its system name.
    EXPECT_EQ(state().holder_keys, (std::vector<KeyText>{"iso_level3_shift", "space"}));
    w().e_start->setFocus();
    // Qt::Key_Control does not say which side was pressed; without a native code the key is stored
    // as the left one.
    press_key(w().e_start, Qt::Key_Control);
    EXPECT_EQ(state().hotkeys[mode_index(Mode::key_holder)][START_KEY], "control_l");
    w().setFocus(Qt::MouseFocusReason);

    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Tasten: AltGr, Leertaste"));
    EXPECT_EQ(w().e_start->text(), QStringLiteral("Strg links"));
    // The shown names must be built again from the stored keys here, as no key is pressed between
    // the change and the checks.
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Keys: AltGr, Space"));
    EXPECT_EQ(w().e_start->text(), QStringLiteral("Left Ctrl"));
    // Space is already in the list, so this press is refused, and the toast quotes its name in the
    // current language.
    press_key(w().key_target_entry, Qt::Key_Space);
    EXPECT_EQ(w().toast_label->text(), QStringLiteral("Error: 'Space' is assigned in the Key Holder list!"));
    w().change_language(QStringLiteral("Deutsch"));
    EXPECT_EQ(w().e_start->text(), QStringLiteral("Strg links"));
    // Neither the refused Space nor the two language changes may have touched the stored keys.
    EXPECT_EQ(state().holder_keys, (std::vector<KeyText>{"iso_level3_shift", "space"}));
}

TEST_F(WindowTest, KeyHolderListsKeysRefusesRepeatsAndResets) {
    w().switch_tab(Mode::key_holder);
    press_key(w().key_target_entry, Qt::Key_A);
    press_key(w().key_target_entry, Qt::Key_F5);
    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Tasten: A, F5"));
    // The entry is emptied after each accepted key, ready for the next; the keys are shown in the
    // label instead.
    EXPECT_TRUE(w().key_target_entry->text().isEmpty());

    press_key(w().key_target_entry, Qt::Key_A);
    EXPECT_EQ(w().toast_label->text(), QStringLiteral("Fehler: 'A' liegt schon im Key Holder!"));
    // The refused repeat neither adds a second "a" nor moves the first one.
    EXPECT_EQ(state().holder_keys, (std::vector<KeyText>{"a", "f5"}));
    EXPECT_TRUE(w().key_target_entry->text().isEmpty());

    // The button clears the stored list as well as the label, which then shows a word for "none"
    // rather than an empty list.
    QTest::mouseClick(w().key_holder_btn, Qt::LeftButton);
    EXPECT_TRUE(state().holder_keys.empty());
    EXPECT_EQ(w().key_holder_lbl->text(), QStringLiteral("Tasten: KEINE"));
}

TEST_F(WindowTest, AutoRepeatOfAHeldKeyIsNotASecondPress) {
    w().switch_tab(Mode::key_holder);
    QKeyEvent first(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(w().key_target_entry, &first);
    // The last argument marks the event as auto-repeat. Handled as a new press, it would be
    // refused as a duplicate of "x" and raise a toast, just from holding the key down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
    QApplication::sendEvent(w().key_target_entry, &repeat);
    EXPECT_EQ(state().holder_keys, std::vector<KeyText>{"x"});
    EXPECT_FALSE(w().toast_active) << "no refusal for the repeat";
    EXPECT_TRUE(w().key_target_entry->text().isEmpty()) << "and nothing typed";
    // Tab is captured as a key in these fields, so it can't be relied on to move the focus away.
    EXPECT_FALSE(w().key_target_entry->accessibleDescription().isEmpty()) << "says how to leave the field";
}

// Text could also get into a line edit through its context menu, a drop or an input method,
// without a key press that could be checked for conflicts.
TEST_F(WindowTest, KeyFieldsTakeNoPasteOrInputMethodText) {
    for (QLineEdit* field : {w().e_start, w().e_stop, w().key_target_entry}) {
        EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
        EXPECT_FALSE(field->acceptDrops());
        QInputMethodEvent commit;
        // A plain QLineEdit would insert this commit string. The check looks for "zz" alone,
        // because the start and stop fields already show a key.
        commit.setCommitString(QStringLiteral("zz"));
        QApplication::sendEvent(field, &commit);
        EXPECT_FALSE(field->text().contains(QStringLiteral("zz"))) << field->objectName().toStdString();
    }
}

TEST_F(WindowTest, TimeFieldsTakeTypedTextAsOrdinaryEntries) {
    // Selecting everything first makes the typed text replace the old value, so the result is
    // exactly "abc". The field accepts even letters without a toast, unlike the key fields, where
    // a press sets a key.
    w().e_ms->selectAll();
    type_text(w().e_ms, "abc");
    EXPECT_EQ(w().e_ms->text(), QStringLiteral("abc"));
    EXPECT_FALSE(w().toast_active);
}

}  // namespace
}  // namespace qn::test
