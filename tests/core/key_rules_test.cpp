/*
 * Pins down which key may go into which field of which mode, and the exact message given when it
 * may not. One table of rows asks check_duplicate directly, once per language; a second sends a
 * key event through capture_key and compares the resulting keys with those expected. The fixture
 * tests at the end chain captures, clears, resets and language changes on one AppState, because a
 * key freed or taken in one step decides the outcome of the next. The expected values rest on what
 * a newly built AppState holds, so a changed default makes rows fail.
 */
#include "core/key_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qn {
namespace {

using Kind = CaptureOutcome::Kind;

// GoogleTest takes the returned text as the last part of the test's name, so each row of a suite
// needs a name of its own, made of letters, digits or underscores. The auto parameter lets both
// row types share the function.
std::string name_of(const auto& info) { return std::string(info.param.name); }

// The test calls a row's setup pointer without looking for null, so a row that needs only the
// defaults passes this function.
void no_setup(AppState&) {}

// ---- check_duplicate: every message, both languages, and which conflict wins ----

struct ConflictRow {
    const char* name;
    Mode mode;
    FieldType field;
    // Handed over as written. A row with "A" can thus show that check_duplicate itself lower-cases
    // the candidate before comparing it with the action key "a".
    const char* candidate;
    void (*setup)(AppState&);
    std::optional<std::string> deutsch;  // nothing: no conflict
    std::optional<std::string> english;
};

class ConflictCheck : public testing::TestWithParam<ConflictRow> {};

TEST_P(ConflictCheck, GivesTheFirstConflictInTheCurrentLanguage) {
    const auto& row = GetParam();
    for (const auto& [lang, expected] : {std::pair{"Deutsch", row.deutsch}, std::pair{"English", row.english}}) {
        // Built inside the loop so that the setup of the first language can't leak into the
        // second; a held key, for example, would otherwise be appended twice.
        AppState state;
        state.set_current_tab(row.mode);
        state.set_current_lang(lang);
        row.setup(state);
        EXPECT_EQ(check_duplicate(state, row.candidate, row.mode, row.field), expected) << lang;
    }
}

// Read together, the rows fix which conflict wins. An earlier mode beats a later one, and the
// field's own mode gets no preference; within a mode start beats stop; a mode's key beats the
// action key, and that beats a held key. A field doesn't conflict with the key it already holds,
// and an empty candidate conflicts with nothing, not even with another field that is empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, ConflictCheck,
    testing::Values(
        ConflictRow{"StartFieldHitsOwnStopKey", Mode::mouse_clicker, FieldType::start, "f7", no_setup,
                    "Fehler: 'F7' ist hier schon die STOPP-Taste!", "Error: 'F7' is already STOP in this mode!"},
        ConflictRow{"StopFieldHitsOwnStartKey", Mode::mouse_clicker, FieldType::stop, "f6", no_setup,
                    "Fehler: 'F6' ist hier schon die START-Taste!", "Error: 'F6' is already START in this mode!"},
        ConflictRow{"OtherModesStartKey", Mode::key_clicker, FieldType::start, "f8", no_setup,
                    "Fehler: 'F8' wird bei 'Maus Holder' (START) genutzt!",
                    "Error: 'F8' is assigned to 'Mouse Holder' (START)!"},
        ConflictRow{"OtherModesStopKeyKeepsGermanTypeWord", Mode::key_clicker, FieldType::start, "f9", no_setup,
                    "Fehler: 'F9' wird bei 'Maus Holder' (STOPP) genutzt!",
                    "Error: 'F9' is assigned to 'Mouse Holder' (STOPP)!"},
        ConflictRow{"ActionFieldChecksOtherModes", Mode::key_holder, FieldType::target, "f6", no_setup,
                    "Fehler: 'F6' wird bei 'Maus Klicker' (START) genutzt!",
                    "Error: 'F6' is assigned to 'Mouse Clicker' (START)!"},
        ConflictRow{"ActionKeyInStartFieldOfMouseMode", Mode::mouse_holder, FieldType::start, "a", no_setup,
                    "Fehler: 'A' ist schon als Aktionstaste belegt!", "Error: 'A' is assigned as Action key!"},
        ConflictRow{"ActionKeyInStopField", Mode::mouse_clicker, FieldType::stop, "a", no_setup,
                    "Fehler: 'A' ist schon als Aktionstaste belegt!", "Error: 'A' is assigned as Action key!"},
        ConflictRow{"CandidateIsLowerCasedBeforeComparing", Mode::key_clicker, FieldType::stop, "A", no_setup,
                    "Fehler: 'A' ist schon als Aktionstaste belegt!", "Error: 'A' is assigned as Action key!"},
        ConflictRow{"HeldKeyInActionFieldOfKeyClicker", Mode::key_clicker, FieldType::target, "q",
                    [](AppState& s) { s.append_holder_key("Q"); }, "Fehler: 'Q' liegt schon im Key Holder!",
                    "Error: 'Q' is assigned in the Key Holder list!"},
        ConflictRow{"HeldKeyInStartField", Mode::mouse_clicker, FieldType::start, "q",
                    [](AppState& s) { s.append_holder_key("q"); }, "Fehler: 'Q' liegt schon im Key Holder!",
                    "Error: 'Q' is assigned in the Key Holder list!"},
        ConflictRow{"MessageShowsUpperCasingOfSharpS", Mode::key_holder, FieldType::target, "\u00df",
                    [](AppState& s) { s.append_holder_key("\u00df"); }, "Fehler: 'SS' liegt schon im Key Holder!",
                    "Error: 'SS' is assigned in the Key Holder list!"},
        ConflictRow{"BraceInKeyShownUnchanged", Mode::key_holder, FieldType::target, "{",
                    [](AppState& s) { s.append_holder_key("{"); }, "Fehler: '{' liegt schon im Key Holder!",
                    "Error: '{' is assigned in the Key Holder list!"},
        ConflictRow{"EarlierModeBeatsLaterMode", Mode::key_holder, FieldType::start, "x",
                    [](AppState& s) {
                        // The later mode gets the start key and the earlier mode the stop key. The
                        // message must name the mouse holder's STOPP, so the search finishes one
                        // mode before it turns to the next, instead of going through all start
                        // keys first.
                        s.set_hotkey(Mode::key_clicker, START_KEY, "x");
                        s.set_hotkey(Mode::mouse_holder, STOP_KEY, "x");
                    },
                    "Fehler: 'X' wird bei 'Maus Holder' (STOPP) genutzt!",
                    "Error: 'X' is assigned to 'Mouse Holder' (STOPP)!"},
        ConflictRow{"StartKeyBeatsStopKeyOfSameMode", Mode::key_holder, FieldType::start, "x",
                    [](AppState& s) {
                        // Both keys of one mode hold "x" and only one message can be given: it
                        // names the start key, even though the stop key was set first.
                        s.set_hotkey(Mode::mouse_holder, STOP_KEY, "x");
                        s.set_hotkey(Mode::mouse_holder, START_KEY, "x");
                    },
                    "Fehler: 'X' wird bei 'Maus Holder' (START) genutzt!",
                    "Error: 'X' is assigned to 'Mouse Holder' (START)!"},
        ConflictRow{"EarlierModeBeatsOwnStopKey", Mode::key_clicker, FieldType::start, "x",
                    [](AppState& s) {
                        s.set_hotkey(Mode::key_clicker, STOP_KEY, "x");
                        s.set_hotkey(Mode::mouse_clicker, START_KEY, "x");
                    },
                    "Fehler: 'X' wird bei 'Maus Klicker' (START) genutzt!",
                    "Error: 'X' is assigned to 'Mouse Clicker' (START)!"},
        ConflictRow{"OwnStopKeyBeatsLaterMode", Mode::mouse_clicker, FieldType::start, "x",
                    [](AppState& s) {
                        // The reverse of the row before: here the field's own mode comes first, so
                        // its stop key wins over the key holder's start key, and the message needs
                        // no mode name.
                        s.set_hotkey(Mode::key_holder, START_KEY, "x");
                        s.set_hotkey(Mode::mouse_clicker, STOP_KEY, "x");
                    },
                    "Fehler: 'X' ist hier schon die STOPP-Taste!", "Error: 'X' is already STOP in this mode!"},
        ConflictRow{"ModeKeyBeatsActionKey", Mode::mouse_clicker, FieldType::stop, "a",
                    [](AppState& s) { s.set_hotkey(Mode::key_holder, STOP_KEY, "a"); },
                    "Fehler: 'A' wird bei 'Key Holder' (STOPP) genutzt!",
                    "Error: 'A' is assigned to 'Key Holder' (STOPP)!"},
        ConflictRow{"ActionKeyBeatsHeldKey", Mode::mouse_clicker, FieldType::start, "a",
                    [](AppState& s) { s.append_holder_key("a"); }, "Fehler: 'A' ist schon als Aktionstaste belegt!",
                    "Error: 'A' is assigned as Action key!"},
        ConflictRow{"ActionFieldSkipsActionKeyForHeldKey", Mode::key_clicker, FieldType::target, "a",
                    [](AppState& s) { s.append_holder_key("A"); }, "Fehler: 'A' liegt schon im Key Holder!",
                    "Error: 'A' is assigned in the Key Holder list!"},
        ConflictRow{"StartFieldSkipsOwnStartKey", Mode::mouse_clicker, FieldType::start, "f6", no_setup, std::nullopt,
                    std::nullopt},
        ConflictRow{"StopFieldSkipsOwnStopKey", Mode::mouse_clicker, FieldType::stop, "f7", no_setup, std::nullopt,
                    std::nullopt},
        ConflictRow{"ActionFieldSkipsBothOwnKeys", Mode::key_clicker, FieldType::target, "f10", no_setup, std::nullopt,
                    std::nullopt},
        ConflictRow{"ActionFieldSkipsActionKey", Mode::key_holder, FieldType::target, "a", no_setup, std::nullopt,
                    std::nullopt},
        ConflictRow{"EmptyCandidateNeverConflicts", Mode::mouse_clicker, FieldType::start, "",
                    [](AppState& s) { s.set_hotkey(Mode::key_holder, START_KEY, ""); }, std::nullopt, std::nullopt},
        ConflictRow{"StoredStartKeyComparedAsStored", Mode::mouse_clicker, FieldType::start, "x",
                    [](AppState& s) { s.set_hotkey(Mode::key_holder, START_KEY, "X"); }, std::nullopt, std::nullopt},
        ConflictRow{"FreeKey", Mode::key_holder, FieldType::stop, "f12", no_setup, std::nullopt, std::nullopt}),
    [](const auto& info) { return name_of(info); });

// ---- capture_key ----

struct Snapshot {
    // The row lambdas index this with plain numbers for the mode: 0 mouse clicker, 1 mouse holder,
    // 2 key clicker, 3 key holder. If the order of the modes changes, these numbers must change
    // with it.
    HotkeyTable hotkeys;
    KeyText target_key;
    std::vector<KeyText> holder_keys;
    // Defaulted, so it compares every member, and a member added later is compared too without a
    // change here.
    bool operator==(const Snapshot&) const = default;
};

// Copies the keys out, so the copy stays as it is while capture_key changes the state. The current
// tab and the language aren't part of it.
Snapshot snapshot(const AppState& s) { return {s.hotkeys, s.target_key, s.holder_keys}; }

struct CaptureRow {
    const char* name;
    Mode mode;
    // What target means depends on the mode: it sets the action key in the key clicker, appends to
    // the held keys in the key holder, and changes nothing in the mouse holder.
    FieldType field;
    // The key's name first, then the character it types, which is empty for keys such as Shift.
    KeyEvent event;
    Kind kind;
    const char* text;                  // what the outcome carries
    void (*expect_change)(Snapshot&);  // the assignment applied to the state before
};

class Capture : public testing::TestWithParam<CaptureRow> {};

// Works out the expected keys before the call, by applying the row's change to a copy of the
// starting ones, then compares them all. A key written to the right place and to a second one as
// well would therefore fail.
TEST_P(Capture, AssignsAsFieldAndModeSay) {
    const auto& row = GetParam();
    AppState state;
    // capture_key isn't told the mode; it goes by the current tab, so the tab has to be set before
    // the call.
    state.set_current_tab(row.mode);
    Snapshot expected = snapshot(state);
    row.expect_change(expected);

    const CaptureOutcome outcome = capture_key(state, row.event, row.field);
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.text, row.text);
    EXPECT_EQ(snapshot(state), expected);
}

// Serves refused and ignored events, and also two accepted ones: f6 set again where it already is,
// and the target field of a mouse mode.
void unchanged(Snapshot&) {}

// These rows fix how an event becomes a key text. A function key goes by its name even with a
// character beside it: F12 with "x" gives f12. Other keys go by their character, unless that is
// empty, white space or a control character; then the lower-cased name counts, and without a name
// the event is ignored. Start and stop keys are lower-cased, while the action key keeps the case
// of its character: "B" stays "B". No language is set, so the texts are in German, the default.
INSTANTIATE_TEST_SUITE_P(
    Rules, Capture,
    testing::Values(
        CaptureRow{"FunctionKeySymbolBeatsCharacter",
                   Mode::mouse_clicker,
                   FieldType::start,
                   {"F12", "x"},
                   Kind::stored,
                   "F12",
                   [](Snapshot& s) { s.hotkeys[0][START_KEY] = "f12"; }},
        CaptureRow{"SingleFIsACharacter",
                   Mode::mouse_clicker,
                   FieldType::stop,
                   {"f", "f"},
                   Kind::stored,
                   "F",
                   [](Snapshot& s) { s.hotkeys[0][STOP_KEY] = "f"; }},
        CaptureRow{"ShiftedLetterIsStoredLowerCasedAsAStartKey",
                   Mode::mouse_holder,
                   FieldType::start,
                   {"F", "F"},
                   Kind::stored,
                   "F",
                   [](Snapshot& s) { s.hotkeys[1][START_KEY] = "f"; }},
        CaptureRow{"SharpSShownAsTwoLetters",
                   Mode::mouse_holder,
                   FieldType::stop,
                   {"ssharp", "\u00df"},
                   Kind::stored,
                   "SS",
                   [](Snapshot& s) { s.hotkeys[1][STOP_KEY] = "\u00df"; }},
        CaptureRow{"KeyWithoutCharacterGoesByLowerCaseName",
                   Mode::key_clicker,
                   FieldType::start,
                   {"Shift_L", ""},
                   Kind::stored,
                   "Shift links",
                   [](Snapshot& s) { s.hotkeys[2][START_KEY] = "shift_l"; }},
        CaptureRow{"WhiteSpaceCharacterGoesByName",
                   Mode::key_clicker,
                   FieldType::stop,
                   {"space", " "},
                   Kind::stored,
                   "Leertaste",
                   [](Snapshot& s) { s.hotkeys[2][STOP_KEY] = "space"; }},
        CaptureRow{"ControlCharacterGoesByName",
                   Mode::key_clicker,
                   FieldType::target,
                   {"Return", "\r"},
                   Kind::stored,
                   "Eingabe",
                   [](Snapshot& s) { s.target_key = "return"; }},
        CaptureRow{"EmptyEventIgnored", Mode::mouse_clicker, FieldType::start, {"", ""}, Kind::ignored, "", unchanged},
        CaptureRow{"WhiteSpaceWithoutNameIgnored",
                   Mode::key_holder,
                   FieldType::target,
                   {"", "\t"},
                   Kind::ignored,
                   "",
                   unchanged},
        CaptureRow{"ActionKeyInKeyClicker",
                   Mode::key_clicker,
                   FieldType::target,
                   {"b", "b"},
                   Kind::stored,
                   "B",
                   [](Snapshot& s) { s.target_key = "b"; }},
        CaptureRow{"ShiftedLetterKeepsItsCaseAsTheActionKey",
                   Mode::key_clicker,
                   FieldType::target,
                   {"B", "B"},
                   Kind::stored,
                   "B",
                   [](Snapshot& s) { s.target_key = "B"; }},
        CaptureRow{"ShiftedLetterIsStoredLowerCasedAsAStopKey",
                   Mode::key_holder,
                   FieldType::stop,
                   {"\u00c4", "\u00c4"},
                   Kind::stored,
                   "\u00c4",
                   [](Snapshot& s) { s.hotkeys[3][STOP_KEY] = "\u00e4"; }},
        CaptureRow{"OwnStartKeyAsActionKey",
                   Mode::key_clicker,
                   FieldType::target,
                   {"F10", ""},
                   Kind::stored,
                   "F10",
                   [](Snapshot& s) { s.target_key = "f10"; }},
        CaptureRow{"HeldKeyAppendedInKeyHolder",
                   Mode::key_holder,
                   FieldType::target,
                   {"a", "a"},
                   Kind::appended,
                   "",
                   [](Snapshot& s) { s.holder_keys.push_back("a"); }},
        CaptureRow{"ActionFieldAssignsNothingInMouseModes",
                   Mode::mouse_holder,
                   FieldType::target,
                   {"b", "b"},
                   Kind::stored,
                   "B",
                   unchanged},
        CaptureRow{"OwnStartKeyAgainIsAccepted",
                   Mode::mouse_clicker,
                   FieldType::start,
                   {"F6", ""},
                   Kind::stored,
                   "F6",
                   unchanged},
        CaptureRow{"RefusedKeyChangesNothing",
                   Mode::mouse_clicker,
                   FieldType::start,
                   {"F7", ""},
                   Kind::refused,
                   "Fehler: 'F7' ist hier schon die STOPP-Taste!",
                   unchanged},
        CaptureRow{"RefusedActionKeyChangesNothing",
                   Mode::key_clicker,
                   FieldType::target,
                   {"F3", ""},
                   Kind::refused,
                   "Fehler: 'F3' wird bei 'Key Holder' (START) genutzt!",
                   unchanged}),
    [](const auto& info) { return name_of(info); });

// GoogleTest builds a new fixture object for every test, so each starts from the defaults: mouse
// clicker tab, German messages, built-in hotkeys and no held keys. Tests on the mouse clicker rely
// on this and don't call show first.
class KeyRules : public testing::Test {
protected:
    // Capturing, clearing a hotkey and resetting it act on the current tab, so a test has to
    // switch here before it touches another mode's keys.
    void show(Mode mode) { state.set_current_tab(mode); }
    const HotkeyPair& keys(Mode mode) const { return state.hotkeys[mode_index(mode)]; }

    AppState state;
};

// The held list takes a key once, ignoring case: after "a" both "a" and "A" are refused. The
// message shows the key upper-cased, so it reads the same for the two.
TEST_F(KeyRules, HeldKeyOnlyOnceWhateverItsCase) {
    show(Mode::key_holder);
    EXPECT_EQ(capture_key(state, {"a", "a"}, FieldType::target).kind, Kind::appended);
    for (const KeyEvent& again : {KeyEvent{"a", "a"}, KeyEvent{"A", "A"}}) {
        const auto outcome = capture_key(state, again, FieldType::target);
        EXPECT_EQ(outcome.kind, Kind::refused);
        EXPECT_EQ(outcome.text, "Fehler: 'A' liegt schon im Key Holder!");
    }
    EXPECT_EQ(state.holder_keys, std::vector<KeyText>{"a"});
}

TEST_F(KeyRules, HeldKeyRefusedInEveryStartAndStopField) {
    show(Mode::key_holder);
    ASSERT_EQ(capture_key(state, {"w", "w"}, FieldType::target).kind, Kind::appended);
    // Held keys block the hotkeys of the other modes too, not only those of the key holder, whose
    // list they are in.
    for (Mode mode : ALL_MODES) {
        show(mode);
        for (FieldType field : {FieldType::start, FieldType::stop}) {
            const auto outcome = capture_key(state, {"w", "w"}, field);
            EXPECT_EQ(outcome.kind, Kind::refused) << mode_text(mode) << " " << field_type_text(field);
            EXPECT_EQ(outcome.text, "Fehler: 'W' liegt schon im Key Holder!");
        }
    }
    // Compares the whole table at the end, so a refused capture that still wrote a key anywhere is
    // caught.
    EXPECT_EQ(state.hotkeys, DEFAULT_HOTKEYS);
}

// A cleared hotkey isn't reserved: another mode can take the built-in key meanwhile, and then the
// reset has to fail rather than create a duplicate.
TEST_F(KeyRules, ClearedStartKeyIsFreeAndItsResetIsRefusedOnceTaken) {
    clear_single_hotkey(state, FieldType::start);
    EXPECT_EQ(keys(Mode::mouse_clicker), (HotkeyPair{"", "f7"}));

    show(Mode::key_clicker);
    // Succeeds only because f6 was cleared above; with the default in place this capture would be
    // refused.
    ASSERT_EQ(capture_key(state, {"F6", ""}, FieldType::start).kind, Kind::stored);

    show(Mode::mouse_clicker);
    // The reset returns the message of the conflict, or nothing on success. The built-in f6 now
    // sits at the key clicker's start, so the field stays empty.
    EXPECT_EQ(reset_single_hotkey(state, FieldType::start), "Fehler: 'F6' wird bei 'Key Clicker' (START) genutzt!");
    EXPECT_EQ(keys(Mode::mouse_clicker)[START_KEY], "");

    state.set_current_lang("English");
    EXPECT_EQ(reset_single_hotkey(state, FieldType::start), "Error: 'F6' is assigned to 'Key Clicker' (START)!");
}

TEST_F(KeyRules, ResetRestoresTheBuiltInKey) {
    show(Mode::mouse_holder);
    ASSERT_EQ(capture_key(state, {"F12", ""}, FieldType::stop).kind, Kind::stored);
    clear_single_hotkey(state, FieldType::start);
    EXPECT_EQ(keys(Mode::mouse_holder), (HotkeyPair{"", "f12"}));

    EXPECT_EQ(reset_single_hotkey(state, FieldType::start), std::nullopt);
    EXPECT_EQ(reset_single_hotkey(state, FieldType::stop), std::nullopt);
    EXPECT_EQ(state.hotkeys, DEFAULT_HOTKEYS);
    // Resetting a key that already is the built-in one is no conflict with itself.
    EXPECT_EQ(reset_single_hotkey(state, FieldType::stop), std::nullopt);
}

// The conflict can also lie in the same mode: stop takes f6 once start has given it up, so start
// can't have it back.
TEST_F(KeyRules, ResetRefusedByOwnOtherKey) {
    clear_single_hotkey(state, FieldType::start);
    ASSERT_EQ(capture_key(state, {"F6", ""}, FieldType::stop).kind, Kind::stored);
    EXPECT_EQ(reset_single_hotkey(state, FieldType::start), "Fehler: 'F6' ist hier schon die STOPP-Taste!");
    EXPECT_EQ(keys(Mode::mouse_clicker), (HotkeyPair{"", "f6"}));
}

// Clear and reset know only two hotkeys, and a field other than start means the stop key. With
// target, the key holder's f4 therefore goes and comes back while f3 stays.
TEST_F(KeyRules, ClearAndResetTreatEveryNonStartFieldAsStop) {
    show(Mode::key_holder);
    clear_single_hotkey(state, FieldType::target);
    EXPECT_EQ(keys(Mode::key_holder), (HotkeyPair{"f3", ""}));
    EXPECT_EQ(reset_single_hotkey(state, FieldType::target), std::nullopt);
    EXPECT_EQ(keys(Mode::key_holder), (HotkeyPair{"f3", "f4"}));
}

TEST_F(KeyRules, ClearHolderEmptiesTheListEvenWhenEmpty) {
    clear_holder(state);
    EXPECT_TRUE(state.holder_keys.empty());
    show(Mode::key_holder);
    // The outcomes are not looked at here; the list compared next shows that both keys went in, in
    // the order pressed and lower-cased.
    capture_key(state, {"x", "x"}, FieldType::target);
    capture_key(state, {"F12", ""}, FieldType::target);
    EXPECT_EQ(state.holder_keys, (std::vector<KeyText>{"x", "f12"}));
    clear_holder(state);
    EXPECT_TRUE(state.holder_keys.empty());
    // Once emptied, the keys are free again.
    EXPECT_EQ(capture_key(state, {"x", "x"}, FieldType::target).kind, Kind::appended);
}

// The text is fixed when the outcome is made. The German one is read only after the switch to
// English and must still be German.
TEST_F(KeyRules, MessageFollowsTheLanguageAtTheMomentOfTheCheck) {
    const auto german = capture_key(state, {"F7", ""}, FieldType::start);
    state.set_current_lang("English");
    const auto english = capture_key(state, {"F7", ""}, FieldType::start);
    EXPECT_EQ(german.text, "Fehler: 'F7' ist hier schon die STOPP-Taste!");
    EXPECT_EQ(english.text, "Error: 'F7' is already STOP in this mode!");
}

// A named key is told by the name the window shows for it, in the language of the moment; the key text kept
// stays the system's.
TEST_F(KeyRules, NamedKeysAreToldByTheirNamesInBothLanguages) {
    state.set_current_tab(Mode::key_holder);
    ASSERT_EQ(capture_key(state, {"ISO_Level3_Shift", ""}, FieldType::target).kind, CaptureOutcome::Kind::appended);
    ASSERT_EQ(state.holder_keys, std::vector<KeyText>{"iso_level3_shift"});
    // The message translates the stored iso_level3_shift to "AltGr", while the held list keeps the
    // system's name in lower case.
    EXPECT_EQ(capture_key(state, {"ISO_Level3_Shift", ""}, FieldType::start).text,
              "Fehler: 'AltGr' liegt schon im Key Holder!");
    state.set_current_lang("English");
    EXPECT_EQ(capture_key(state, {"ISO_Level3_Shift", ""}, FieldType::stop).text,
              "Error: 'AltGr' is assigned in the Key Holder list!");
    const CaptureOutcome stored = capture_key(state, {"Control_L", ""}, FieldType::start);
    EXPECT_EQ(stored.text, "Left Ctrl");
    // Stored under the system's name and not as "Left Ctrl", so that after the change of language
    // the same key can be shown as "Strg links".
    EXPECT_EQ(state.hotkeys[mode_index(Mode::key_holder)][START_KEY], "control_l");
    state.set_current_lang("Deutsch");
    EXPECT_EQ(capture_key(state, {"Control_L", ""}, FieldType::stop).text,
              "Fehler: 'Strg links' ist hier schon die START-Taste!");
}

TEST(FieldType, Texts) {
    EXPECT_EQ(field_type_text(FieldType::start), "start");
    EXPECT_EQ(field_type_text(FieldType::stop), "stop");
    EXPECT_EQ(field_type_text(FieldType::target), "target");
}

}  // namespace
}  // namespace qn
