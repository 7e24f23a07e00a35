/*
 * Checks how key texts are lower-cased, upper-cased and counted, and how a stored key is named to
 * the person at the window. Two row tables hold fixed examples. Two plain tests add what rows
 * can't show: that the default locale of the process has no influence on the case mapping, and
 * that the whole table of named keys has display names in both languages.
 */
#include "core/key_text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "platform/key_names.h"
#include "text/locales.h"

namespace qn {
namespace {

struct CaseRow {
    const char* name;
    const char* text;
    const char* lower;
    const char* upper;
    // Counts characters of the text as given, neither bytes nor letters after upper-casing: the
    // sharp s counts 1 although it becomes "SS", and so does a character outside the basic plane,
    // which takes four bytes in UTF-8.
    std::size_t length;
};

class KeyTextCase : public testing::TestWithParam<CaseRow> {};

TEST_P(KeyTextCase, MapsWholeTextAndCountsCharacters) {
    const auto& row = GetParam();
    EXPECT_EQ(key_lower(row.text), row.lower);
    EXPECT_EQ(key_upper(row.text), row.upper);
    EXPECT_EQ(key_length(row.text), row.length);
}

// Case mapping can change the length and doesn't have to lead back: the capital sharp s lowers to
// the small one, but that one uppers to "SS". A capital sigma standing alone lowers to the
// ordinary small sigma, because the final form needs a letter before it.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyTextCase,
    testing::Values(CaseRow{"Empty", "", "", "", 0}, CaseRow{"AsciiLetter", "a", "a", "A", 1},
                    CaseRow{"FunctionKeyName", "f6", "f6", "F6", 2}, CaseRow{"ShiftedLetter", "Q", "q", "Q", 1},
                    CaseRow{"UmlautLowers", "\u00c4", "\u00e4", "\u00c4", 1},
                    CaseRow{"SharpSUppersToTwoLetters", "\u00df", "\u00df", "SS", 1},
                    CaseRow{"CapitalSharpSLowers", "\u1e9e", "\u00df", "\u1e9e", 1},
                    CaseRow{"DigitHasNoCase", "7", "7", "7", 1},
                    CaseRow{"EuroHasNoCase", "\u20ac", "\u20ac", "\u20ac", 1},
                    CaseRow{"GreekFinalSigmaStaysAlone", "\u03a3", "\u03c3", "\u03a3", 1},
                    CaseRow{"DotlessTurkishRulesNotApplied", "I", "i", "I", 1},
                    CaseRow{"LigatureUppersToTwo", "\ufb01", "\ufb01", "FI", 1},
                    CaseRow{"AstralCharacterCountsOnce", "\U0001F5D1", "\U0001F5D1", "\U0001F5D1", 1},
                    CaseRow{"KeyNameWithUnderscore", "Shift_L", "shift_l", "SHIFT_L", 7},
                    CaseRow{"BraceUnchanged", "{", "{", "{", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTextCase, DefaultLocaleDoesNotChangeTheMapping) {
    // Under a Turkish default locale "I" would lower-case to a dotless i; key texts must not depend on it.
    const icu::Locale saved = icu::Locale::getDefault();
    // ICU reads this value as well as writing it and does nothing if it already holds an error, so
    // it has to start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(key_lower("I"), "i");
    EXPECT_EQ(key_upper("i"), "I");
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    icu::Locale::setDefault(saved, status);
}

// ---- keys as the window shows them ----

struct ShownRow {
    const char* name;
    const char* key;
    const char* german;
    const char* english;
};

class KeyShown : public testing::TestWithParam<ShownRow> {};

TEST_P(KeyShown, ByTheNamePeopleKnowInEachLanguage) {
    const auto& row = GetParam();
    EXPECT_EQ(key_shown(row.key, LANG_DE), row.german);
    EXPECT_EQ(key_shown(row.key, LANG_EN), row.english);
}

// A key with a known name is shown by that name in the language asked for; others, such as "a" or
// "xf86audioplay", fall back to their upper-cased text.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyShown,
    testing::Values(ShownRow{"AltGrNotItsKeysymName", "iso_level3_shift", "AltGr", "AltGr"},
                    ShownRow{"ShiftWithItsSide", "shift_l", "Shift links", "Left Shift"},
                    ShownRow{"RightShift", "shift_r", "Shift rechts", "Right Shift"},
                    ShownRow{"ControlIsStrgInGerman", "control_l", "Strg links", "Left Ctrl"},
                    ShownRow{"RightControl", "control_r", "Strg rechts", "Right Ctrl"},
                    ShownRow{"Alt", "alt_l", "Alt links", "Left Alt"},
                    ShownRow{"Super", "super_l", "Super links", "Left Super"},
                    ShownRow{"Space", "space", "Leertaste", "Space"}, ShownRow{"Return", "return", "Eingabe", "Enter"},
                    ShownRow{"EnterAlias", "enter", "Eingabe", "Enter"}, ShownRow{"Escape", "escape", "Esc", "Esc"},
                    ShownRow{"Tab", "tab", "Tab", "Tab"},
                    ShownRow{"Backspace", "backspace", "R\u00fccktaste", "Backspace"},
                    ShownRow{"Delete", "delete", "Entf", "Delete"}, ShownRow{"Insert", "insert", "Einfg", "Insert"},
                    ShownRow{"Home", "home", "Pos1", "Home"}, ShownRow{"End", "end", "Ende", "End"},
                    ShownRow{"PageUp", "page_up", "Bild\u2191", "Page Up"},
                    ShownRow{"PageDown", "page_down", "Bild\u2193", "Page Down"},
                    ShownRow{"Arrow", "left", "Pfeil links", "Left Arrow"},
                    ShownRow{"CapsLock", "caps_lock", "Feststelltaste", "Caps Lock"},
                    ShownRow{"Print", "print", "Druck", "Print Screen"},
                    ShownRow{"KeypadEnter", "kp_enter", "Num Eingabe", "Num Enter"},
                    ShownRow{"KeypadDecimalAsTheKeyShowsIt", "kp_decimal", "Num ,", "Num ."},
                    ShownRow{"FunctionKeyUpperCased", "f6", "F6", "F6"}, ShownRow{"LetterUpperCased", "a", "A", "A"},
                    ShownRow{"SharpS", "\u00df", "SS", "SS"},
                    ShownRow{"UnknownNameUpperCased", "xf86audioplay", "XF86AUDIOPLAY", "XF86AUDIOPLAY"},
                    ShownRow{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every named key of the shared table that has no number in its name gets a name of its own in both languages, so
// no key the listener or the field can name reaches the window as its keysym name ("ISO_LEVEL3_SHIFT").
TEST(KeyShown, EveryNamedKeyButTheFunctionKeysHasANameInBothLanguages) {
    for (const KeyName& key : key_name_table()) {
        const std::string name(key.name);
        // True for an "f" followed only by digits, such as f12. The size test is needed for the
        // plain letter: in "f" the search from index 1 finds nothing, which would otherwise look
        // like a match.
        const bool function_key =
            name.size() > 1 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos;
        const std::string upper = key_upper(name);
        for (const std::string_view lang : {LANG_DE, LANG_EN}) {
            if (function_key) {
                EXPECT_EQ(key_shown(name, lang), upper);
            } else {
                // The upper-cased text is what an unknown key falls back to, so getting it here
                // means that the name is missing in this language.
                EXPECT_NE(key_shown(name, lang), upper) << name << " in " << lang;
                EXPECT_EQ(key_shown(name, lang).find('_'), std::string::npos) << name << " in " << lang;
            }
        }
    }
}

}  // namespace
}  // namespace qn
