#include "core/key_text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace qn {
namespace {

struct CaseRow {
    const char* name;
    const char* text;
    const char* lower;
    const char* upper;
    std::size_t length;
};

class KeyTextCase : public testing::TestWithParam<CaseRow> {};

TEST_P(KeyTextCase, MapsWholeTextAndCountsCharacters) {
    const auto& row = GetParam();
    EXPECT_EQ(key_lower(row.text), row.lower);
    EXPECT_EQ(key_upper(row.text), row.upper);
    EXPECT_EQ(key_length(row.text), row.length);
}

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
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(key_lower("I"), "i");
    EXPECT_EQ(key_upper("i"), "I");
    icu::Locale::setDefault(saved, status);
}

}  // namespace
}  // namespace qn
