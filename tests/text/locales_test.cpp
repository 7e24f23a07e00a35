/*
 * Checks the two language tables, the lookup `tr` and the placeholder function `fill` against
 * texts written out by hand. The tables are compared with a fixed list of keys and with each
 * other, then each listed text is looked up by language and key and compared word for word.
 * Further tests cover the braces in the texts, the decimal mark per language, the bytes of an
 * umlaut and the exception for an unknown key or language. `fill` is tried first on small made-up
 * texts and then on real table entries, whose values are partly table entries themselves. A
 * changed wording therefore has to be changed here too.
 */
#include "text/locales.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>
#include <string>

namespace qn {
namespace {

// The order counts, not only the set: BothTablesHoldAllKeysInOrder compares entry i of each table
// with element i here. A new key goes in at the same index in this list and in both tables, and
// its texts go into a TextRow below.
const char* const KEYS_IN_ORDER[] = {
    "tab_mouse_clicker",
    "tab_mouse_holder",
    "tab_key_clicker",
    "tab_key_holder",
    "interval_title",
    "duration_title",
    "duration_lbl",
    "time_left",
    "time_left_empty",
    "std",
    "min",
    "sek",
    "ms",
    "mouse_left",
    "mouse_right",
    "mouse_middle",
    "key_to_press",
    "keys_held",
    "keys_none",
    "keys_more",
    "btn_reset",
    "placeholder_holder",
    "start_key_lbl",
    "stop_key_lbl",
    "status_ready",
    "status_active",
    "status_stopped",
    "status_start_failed",
    "status_stop_failed",
    "status_key_failed",
    "lbl_color",
    "err_dup_stop",
    "err_dup_start",
    "err_dup_mode",
    "err_dup_action",
    "err_dup_list",
    "err_not_a_number",
    "err_interval_ambiguous",
    "err_interval_negative",
    "err_interval_zero",
    "shortcut_hint",
    "shortcut_command",
    "shortcut_command_stop",
    "status_no_input",
    "notice_no_input",
    "toast_no_input",
    "status_asking",
    "status_refused",
    "toast_refused",
    "status_unanswered",
    "toast_unanswered",
    "status_revoked",
    "toast_revoked",
    "toast_key_not_taken",
    "toast_keys_not_taken",
    "list_and",
};
// The array takes its size from its initializer, so a forgotten or surplus key changes std::size
// and stops the build. Only the number is compared; two swapped keys still compile and are found
// by the index comparison at run time.
static_assert(std::size(KEYS_IN_ORDER) == LOCALE_KEY_COUNT);

TEST(Locales, TwoLanguagesGermanFirst) {
    // ASSERT instead of EXPECT, because the next lines index elements 0 and 1; with a shorter
    // table they would read past its end.
    ASSERT_EQ(LOCALES.size(), 2u);
    EXPECT_EQ(LOCALES[0].name, "Deutsch");
    EXPECT_EQ(LOCALES[1].name, "English");
    EXPECT_EQ(LANG_DE, "Deutsch");
    EXPECT_EQ(LANG_EN, "English");
}

TEST(Locales, BothTablesHoldAllKeysInOrder) {
    for (const Locale& locale : LOCALES) {
        for (std::size_t i = 0; i < LOCALE_KEY_COUNT; ++i) {
            // Key and index are both in the message, since one key inserted in the middle makes
            // every later index of that table fail. The first reported index is the place to look
            // at.
            EXPECT_EQ(locale.entries[i].key, KEYS_IN_ORDER[i]) << locale.name << " entry " << i;
            EXPECT_FALSE(locale.entries[i].text.empty()) << locale.name << " " << locale.entries[i].key;
        }
    }
}

// Collects each "{...}" and each stray brace of a text. A multiset keeps repetitions, so a text
// that uses "{key}" twice does not equal a translation that uses it once, while the order, which
// may differ between languages, plays no part.
std::multiset<std::string> placeholders(std::string_view text) {
    std::multiset<std::string> found;
    // std::sregex_iterator walks std::string iterators, so the view is copied first. The copy and
    // the regex must both outlive the loop, because the iterator only refers to them.
    const std::string s(text);
    // The whole placeholder is tried before the single brace. For "a { {key}" the first brace
    // cannot be completed, as another "{" comes before any "}", so it is found alone as "{"; the
    // search then goes on and finds "{key}". Text without braces gives an empty set.
    const std::regex brace(R"(\{[^{}]*\}|[{}])");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), brace); it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

TEST(Locales, SamePlaceholdersInBothLanguagesAndNoOtherBrace) {
    // The complete vocabulary of the tables. A stray "{" or "}" is not in it, so the membership
    // test below also reports a brace that belongs to no placeholder. A new placeholder name has
    // to be added here.
    const std::set<std::string> known{"{time}",  "{key}",  "{mode}", "{type}", "{count}", "{command}",
                                      "{field}", "{keys}", "{h}",    "{m}",    "{s}",     "{ms}"};
    for (std::size_t i = 0; i < LOCALE_KEY_COUNT; ++i) {
        const auto german = placeholders(LOCALES[0].entries[i].text);
        EXPECT_EQ(german, placeholders(LOCALES[1].entries[i].text)) << KEYS_IN_ORDER[i];
        // Only the German set is looked up. The comparison above has already required the English
        // one to be equal, so an unknown name that stands in the English text alone is reported
        // there.
        for (const auto& p : german) EXPECT_TRUE(known.contains(p)) << KEYS_IN_ORDER[i] << ": " << p;
    }
    // Two known results for the helper itself: if `placeholders` found nothing at all, the loop
    // above would compare empty sets and pass for every key.
    EXPECT_EQ(placeholders(tr(LANG_DE, "err_dup_mode")), (std::multiset<std::string>{"{key}", "{mode}", "{type}"}));
    EXPECT_EQ(placeholders(tr(LANG_EN, "time_left")), (std::multiset<std::string>{"{time}"}));
}

// One key with the exact text expected in each language. Spaces at the ends belong to the text:
// "Taste: " is followed by a value, and " und " joins two key names as in 'F3' und 'F4'.
struct TextRow {
    const char* key;
    const char* deutsch;
    const char* english;
};

class LocaleTexts : public testing::TestWithParam<TextRow> {};

TEST_P(LocaleTexts, Exact) {
    EXPECT_EQ(tr(LANG_DE, GetParam().key), GetParam().deutsch);
    EXPECT_EQ(tr(LANG_EN, GetParam().key), GetParam().english);
}

// The rows need not follow the table order, since each is looked up by its key. The lambda at the
// end turns the key into the test's name, so a key may appear only once here and may hold only
// letters, digits and underscores; GoogleTest rejects other or repeated names.
INSTANTIATE_TEST_SUITE_P(
    Tables, LocaleTexts,
    testing::Values(
        TextRow{"tab_mouse_clicker", "Maus Klicker", "Mouse Clicker"},
        TextRow{"tab_mouse_holder", "Maus Holder", "Mouse Holder"},
        TextRow{"tab_key_clicker", "Key Clicker", "Key Clicker"}, TextRow{"tab_key_holder", "Key Holder", "Key Holder"},
        TextRow{"interval_title", "Intervall", "Interval"}, TextRow{"duration_title", "Haltedauer", "Hold Time"},
        TextRow{"duration_lbl", "Dauer: {time}", "Time: {time}"},
        TextRow{"time_left", "\u00dcbrig: {time}", "Left: {time}"},
        TextRow{"time_left_empty", "\u00dcbrig: --", "Left: --"}, TextRow{"std", "Std", "Hr"},
        TextRow{"keys_more", "+{count}", "+{count}"}, TextRow{"min", "Min", "Min"}, TextRow{"sek", "Sek", "Sec"},
        TextRow{"ms", "Ms", "Ms"}, TextRow{"mouse_left", "Links", "Left"}, TextRow{"mouse_right", "Rechts", "Right"},
        TextRow{"mouse_middle", "Mitte", "Middle"}, TextRow{"key_to_press", "Taste: ", "Key: "},
        TextRow{"keys_held", "Tasten: ", "Keys: "}, TextRow{"keys_none", "KEINE", "NONE"},
        TextRow{"btn_reset", "Reset", "Reset"},
        TextRow{"placeholder_holder", "TASTEN DR\u00dcCKEN...", "PRESS KEYS..."},
        TextRow{"start_key_lbl", "Start Taste", "Start Key"}, TextRow{"stop_key_lbl", "Stopp Taste", "Stop Key"},
        TextRow{"status_ready", "Status: Bereit", "Status: Ready"},
        TextRow{"status_active", "Status: NEON AKTIV", "Status: NEON ACTIVE"},
        TextRow{"status_stopped", "Status: Gestoppt", "Status: Stopped"},
        TextRow{"status_start_failed", "Status: Start fehlgeschlagen", "Status: Start failed"},
        TextRow{"status_key_failed", "Status: Taste {key} geht nicht", "Status: Key {key} does not type"},
        TextRow{"status_stop_failed", "Status: Stopp fehlgeschlagen", "Status: Stop failed"},
        TextRow{"lbl_color", "Design Farbe", "Theme Color"},
        TextRow{"err_dup_stop", "Fehler: '{key}' ist hier schon die STOPP-Taste!",
                "Error: '{key}' is already STOP in this mode!"},
        TextRow{"err_dup_start", "Fehler: '{key}' ist hier schon die START-Taste!",
                "Error: '{key}' is already START in this mode!"},
        TextRow{"err_dup_mode", "Fehler: '{key}' wird bei '{mode}' ({type}) genutzt!",
                "Error: '{key}' is assigned to '{mode}' ({type})!"},
        TextRow{"err_dup_action", "Fehler: '{key}' ist schon als Aktionstaste belegt!",
                "Error: '{key}' is assigned as Action key!"},
        TextRow{"err_dup_list", "Fehler: '{key}' liegt schon im Key Holder!",
                "Error: '{key}' is assigned in the Key Holder list!"},
        TextRow{"err_not_a_number", "Fehler: Im Feld '{field}' steht keine Zahl!",
                "Error: the '{field}' field holds no number!"},
        TextRow{"shortcut_hint", "Wayland: Start- und Stopptasten kommen aus den Tastenk\u00fcrzeln des Desktops.",
                "Wayland: the start and stop keys come from the desktop's shortcuts."},
        TextRow{"shortcut_command", "Befehl f\u00fcr die Start Taste: {command}",
                "Command for the start key: {command}"},
        TextRow{"status_no_input", "Status: Keine Eingabe m\u00f6glich", "Status: No input possible"},
        TextRow{"notice_no_input",
                "Dieser Desktop nimmt von Programmen keine Klicks und Tasten an. Das geht in einer X11-Sitzung, unter "
                "sway und anderen wlroots-Desktops, unter GNOME und unter KDE Plasma. KDE Plasma erlaubt es nur mit "
                "einem Men\u00fceintrag, der die Eingabe freigibt: Das Paket bringt ihn mit, eine andere Kopie braucht "
                "eine .desktop-Datei in ~/.local/share/applications (siehe README).",
                "This desktop takes no clicks or keys from programs. An X11 session does, and so do sway and other "
                "wlroots desktops, GNOME and KDE Plasma. KDE Plasma allows it only with a menu entry that grants the "
                "input: the package brings one, any other copy needs a .desktop file in ~/.local/share/applications "
                "(see README)."},
        TextRow{"toast_no_input", "Keine Eingabe m\u00f6glich: siehe Hinweis unten",
                "No input possible: see the notice below"},
        TextRow{"status_asking", "Status: Warte auf Freigabe am Desktop \u2026",
                "Status: Waiting for the desktop's permission \u2026"},
        TextRow{"status_refused", "Status: Abgebrochen \u2013 keine Freigabe",
                "Status: Cancelled \u2013 no permission"},
        TextRow{"toast_refused", "Ohne Freigabe am Desktop l\u00e4uft nichts. Der n\u00e4chste Start fragt erneut.",
                "Nothing runs without the desktop's permission. The next start asks again."},
        TextRow{"status_unanswered", "Status: Keine Antwort vom Desktop", "Status: No answer from the desktop"},
        TextRow{"toast_unanswered", "Der Desktop hat nicht geantwortet. Der n\u00e4chste Start fragt erneut.",
                "The desktop did not answer. The next start asks again."},
        TextRow{"status_revoked", "Status: Gestoppt \u2013 Freigabe beendet",
                "Status: Stopped \u2013 permission ended"},
        TextRow{"toast_revoked", "Fernsteuerung am Desktop beendet. Der n\u00e4chste Start fragt erneut.",
                "Remote control was ended on the desktop. The next start asks again."},
        TextRow{"toast_key_not_taken",
                "Hinweis: Ein anderes Programm belegt die Taste {key}, sie erreicht auch andere Programme!",
                "Note: another program holds the key {key}, so it reaches other programs too!"},
        TextRow{"toast_keys_not_taken",
                "Hinweis: Ein anderes Programm belegt die Tasten {keys}, sie erreichen auch andere Programme!",
                "Note: another program holds the keys {keys}, so they reach other programs too!"},
        TextRow{"list_and", " und ", " and "},
        TextRow{"err_interval_ambiguous",
                "Fehler: Die Zahl im Feld '{field}' ist unklar! Bitte so schreiben: 1,5 oder 1.000",
                "Error: the number in the '{field}' field is unclear! Please write it as 1.5 or 1,000"},
        TextRow{"err_interval_negative", "Fehler: Im Feld '{field}' steht eine negative Zahl!",
                "Error: the '{field}' field holds a negative number!"},
        TextRow{"err_interval_zero",
                "Fehler: Kein Intervall! Trag in '{h}', '{m}', '{s}' oder '{ms}' eine Zeit \u00fcber 0 ein.",
                "Error: no interval! Enter a time above 0 in '{h}', '{m}', '{s}' or '{ms}'."},
        TextRow{"shortcut_command_stop", "Befehl f\u00fcr die Stopp Taste: {command}",
                "Command for the stop key: {command}"}),
    [](const auto& info) { return std::string(info.param.key); });

// The red notice is for a person: it names desktops and what to do, not the protocols a programmer would look up.
TEST(Locales, NoInputNoticeNamesNoProtocol) {
    for (const std::string_view lang : {LANG_DE, LANG_EN}) {
        // Copied into a std::string because std::regex_search has no overload for a string_view.
        const std::string text(tr(lang, "notice_no_input"));
        // Matches fragments of Wayland protocol and interface names, such as the "_v1" at the end
        // of a versioned one. The search is case-sensitive and runs over the whole text, so
        // ordinary words like "KDE Plasma" or "wlroots" do not trip it.
        EXPECT_FALSE(std::regex_search(text, std::regex(R"(_v1|zwlr|zwp_|org_kde|kwin_)"))) << text;
        EXPECT_NE(text.find("~/.local/share/applications"), std::string::npos) << "where a copy's entry goes";
    }
}

TEST(Locales, OnlyGermanTakesTheDecimalComma) {
    // The tables have to agree with this flag: the German text for an unclear number suggests 1,5
    // or 1.000, the English one 1.5 or 1,000.
    EXPECT_TRUE(uses_decimal_comma(LANG_DE));
    EXPECT_FALSE(uses_decimal_comma(LANG_EN));
}

TEST(Locales, UmlautIsOnePrecomposedCharacter) {
    // U+00DC as two UTF-8 bytes, not U with a combining diaeresis.
    EXPECT_EQ(tr(LANG_DE, "time_left").substr(0, 2), "\xc3\x9c");
    // The bytes CC 88 are U+0308, the combining diaeresis. Here the umlaut stands inside
    // "DRÜCKEN", so the whole text is searched instead of a fixed position.
    EXPECT_EQ(tr(LANG_DE, "placeholder_holder").find("U\xcc\x88"), std::string_view::npos);
}

TEST(Locales, UnknownKeyOrLanguageThrows) {
    // The first call has a valid language and the other two a valid key, so each exception has one
    // possible cause. The "deutsch" case shows that language names are compared with their capital
    // letter; there is no fallback to a default language.
    EXPECT_THROW(tr(LANG_DE, "no_such_key"), std::out_of_range);
    EXPECT_THROW(tr("Français", "keys_none"), std::out_of_range);
    EXPECT_THROW(tr("deutsch", "keys_none"), std::out_of_range);
}

// A text with the values for {key} and {mode}, and the expected result. The value for {type} is
// the same in all rows and is set in the test body.
struct FillRow {
    const char* name;
    const char* text;
    const char* key;
    const char* mode;
    const char* expected;
};

class Fill : public testing::TestWithParam<FillRow> {};

TEST_P(Fill, InsertsValuesUnchanged) {
    const auto& row = GetParam();
    // All three values are passed for every row, so `fill` also has to accept values whose
    // placeholder is not in the text, as with "Reset".
    EXPECT_EQ(fill(row.text, {{"key", row.key}, {"mode", row.mode}, {"type", "STOPP"}}), row.expected);
}

// Several rows tell a single pass over the text from one replacement after another. With key
// "{mode}" and mode "X", the text "'{key}' '{mode}'" must become "'{mode}' 'X'"; replacing {key}
// first and then searching the result for {mode} would give "'X' 'X'". Unknown names and unclosed
// braces are copied as they are, never dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, Fill,
    testing::Values(FillRow{"EveryPlaceholder", "'{key}' '{mode}' ({type})", "F6", "Maus Holder",
                            "'F6' 'Maus Holder' (STOPP)"},
                    FillRow{"BraceInValueShownUnchanged", "'{key}'", "{", "", "'{'"},
                    FillRow{"PlaceholderInValueNotFilledAgain", "'{key}' '{mode}'", "{mode}", "X", "'{mode}' 'X'"},
                    FillRow{"ValueOfOnePlaceholderNotScannedForTheNext", "{key}{mode}", "{", "}", "{}"},
                    FillRow{"SamePlaceholderTwice", "{key}-{key}", "A", "", "A-A"},
                    FillRow{"UnknownPlaceholderKept", "{time} {key}", "A", "", "{time} A"},
                    FillRow{"LoneBraceBeforePlaceholderKept", "a { {key}", "B", "", "a { B"},
                    FillRow{"UnclosedBraceKept", "x {key", "B", "", "x {key"},
                    FillRow{"NoPlaceholder", "Reset", "B", "", "Reset"}, FillRow{"EmptyText", "", "B", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Values are inserted as given and not translated: "STOPP" stays German in the English message,
// and "5.0s" keeps its point in the German one. Whoever calls `fill` has to look up a caption such
// as 'Sek' in the right language first.
TEST(Fill, MessagesOfTheTables) {
    EXPECT_EQ(fill(tr(LANG_EN, "err_dup_mode"),
                   {{"key", "F9"}, {"mode", tr(LANG_EN, "tab_mouse_holder")}, {"type", "STOPP"}}),
              "Error: 'F9' is assigned to 'Mouse Holder' (STOPP)!");
    EXPECT_EQ(fill(tr(LANG_DE, "err_not_a_number"), {{"field", tr(LANG_DE, "sek")}}),
              "Fehler: Im Feld 'Sek' steht keine Zahl!");
    EXPECT_EQ(fill(tr(LANG_DE, "duration_lbl"), {{"time", "5.0s"}}), "Dauer: 5.0s");
    EXPECT_EQ(fill(tr(LANG_EN, "time_left"), {{"time", "0.0s"}}), "Left: 0.0s");
}

}  // namespace
}  // namespace qn
