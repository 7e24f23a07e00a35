/*
 * Checks how the texts of four time fields become an interval in seconds, how a faulty field is
 * named and worded, and how a duration is written out. Row tables fix single cases, for one field
 * and for all four together, in the number rules of both languages. Property tests then feed
 * seeded random texts to the parser and compare it with readers that work in other ways: a regular
 * expression, strtod, and the same text with its marks swapped. Some tests run under a process
 * locale with a decimal comma, which must change nothing.
 */
#include "core/time_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace qn {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Works for any row type with a name member and is handed to the instantiations as a function,
// such as row_name<IntervalRow>. GoogleTest needs the names to be unique within a suite.
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row>& info) {
    return std::string(info.param.name);
}

// ---- get_interval over the four fields ----

struct IntervalRow {
    const char* name;
    const char* h;
    const char* m;
    const char* s;
    const char* ms;
    std::optional<double> expected;  // none: the start is refused
};

class IntervalTable : public testing::TestWithParam<IntervalRow> {};

TEST_P(IntervalTable, GivesSecondsOrNothing) {
    const auto& row = GetParam();
    const auto seconds = get_interval(row.h, row.m, row.s, row.ms);
    // ASSERT ends the test on a mismatch, so the dereference of row.expected below can't meet an
    // empty optional.
    ASSERT_EQ(seconds.has_value(), row.expected.has_value());
    if (seconds) {
        // Allows for the last bits of rounding, since a sum such as 3600 + 100 / 1000 need not be
        // the double nearest to 3600.1.
        EXPECT_DOUBLE_EQ(*seconds, *row.expected);
    }
    EXPECT_EQ(check_interval(row.h, row.m, row.s, row.ms).has_value(), !row.expected.has_value())
        << "a problem exactly where there is no interval";
}

constexpr std::nullopt_t REFUSED = std::nullopt;

// No style is passed, so the English rules apply by default and "1,5" is refused. One minute and
// -30 seconds would add up to 30, yet the negative field alone refuses the start. "-0" isn't below
// zero and counts as 0, leaving 5 ms, or 0.005. "1e-400" is a valid number but too small for a
// double: it becomes 0, and a total of 0 is no time.
INSTANTIATE_TEST_SUITE_P(Fields, IntervalTable,
                         testing::Values(IntervalRow{"Defaults", "0", "0", "0", "100", 0.1},
                                         IntervalRow{"AllEmptyIsNoTime", "", "", "", "", REFUSED},
                                         IntervalRow{"AllZeroIsNoTime", "0", "0", "0", "0", REFUSED},
                                         IntervalRow{"HoursCount3600", "1", "0", "0", "100", 3600.1},
                                         IntervalRow{"MillisecondsOverASecond", "0", "0", "0", "1500", 1.5},
                                         IntervalRow{"NegativeFieldRefused", "0", "0", "-1", "100", REFUSED},
                                         IntervalRow{"NegativeFieldInPositiveSumRefused", "0", "1", "-30", "0",
                                                     REFUSED},
                                         IntervalRow{"NegativeZeroCountsZero", "-0", "0", "0", "5", 0.005},
                                         IntervalRow{"CommaInEnglishRefused", "1", "0", "1,5", "0", REFUSED},
                                         IntervalRow{"BlanksAtBothEndsIgnored", "0", "0", " 2 ", "0", 2.0},
                                         IntervalRow{"BlankAloneIsNotEmpty", "0", "0", " ", "0", REFUSED},
                                         IntervalRow{"ExponentInMilliseconds", "0", "0", "0", "1e3", 1.0},
                                         IntervalRow{"NanRefused", "nan", "0", "1", "0", REFUSED},
                                         IntervalRow{"EmptyFieldCountsZero", "", "1", "", "", 60.0},
                                         IntervalRow{"NegativeInfinityRefused", "0", "0", "-inf", "5", REFUSED},
                                         IntervalRow{"UnderflowToZeroIsNoTime", "0", "0", "0", "1e-400", REFUSED},
                                         IntervalRow{"UnderscoresAndFraction", "0", "0", "1_0.5", "0", 10.5}),
                         row_name<IntervalRow>);

TEST(GetInterval, PositiveInfinityAndOverflowStayInfinite) {
    // Infinity counts as a positive time, so it is returned rather than refused, whether typed or
    // reached by overflow.
    EXPECT_EQ(get_interval("0", "0", "inf", "0"), INF);
    EXPECT_EQ(get_interval("1e308", "0", "0", "0"), INF);  // 1e308 * 3600 overflows the double
    EXPECT_EQ(get_interval("0", "0", "1e400", "0"), INF);
}

TEST(GetInterval, OneBadFieldDiscardsTheOthers) {
    // No partial sum: hours alone would give 3600, the bad milliseconds leave no interval.
    EXPECT_EQ(get_interval("1", "0", "0", "abc"), std::nullopt);
}

// ---- the number syntax of one field ----

struct NumberRow {
    const char* name;
    const char* text;
    bool is_number;
    double value;  // when is_number; NaN stands for "not a number" as a value
};

class NumberSyntax : public testing::TestWithParam<NumberRow> {};

TEST_P(NumberSyntax, ReadsOrRefuses) {
    const auto& row = GetParam();
    const auto parsed = parse_interval_number(row.text);
    ASSERT_EQ(parsed.has_value(), row.is_number) << "text [" << row.text << "]";
    if (!row.is_number) return;
    // NaN is unequal even to itself, so EXPECT_EQ would fail for a correct result.
    if (std::isnan(row.value)) {
        EXPECT_TRUE(std::isnan(*parsed));
    } else {
        // Exact equality: the parser has to give the same double as the compiler does for the
        // literal in the row, 0.15 for "0.1_5" included.
        EXPECT_EQ(*parsed, row.value);
    }
}

// The parser reads "nan" as a number with this value; check_interval is what turns it away, as not
// a number.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// An underscore has to stand between two digits, so "1_.5" and "1e_5" are refused. Commas mark
// thousands: after a first group of one to three digits that doesn't start with 0, each group has
// exactly three. "12,345.5" is therefore 12345.5, while "1,00", "1000,000" and "0,500" are no
// numbers. The two ways of grouping can't be mixed in the whole part. White space may stand at the
// ends, no-break spaces included, but not inside. Hexadecimal and digits of other scripts are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumberSyntax,
    testing::Values(
        NumberRow{"Integer", "5", true, 5}, NumberRow{"TrailingPoint", "5.", true, 5},
        NumberRow{"LeadingPoint", ".5", true, 0.5}, NumberRow{"Fraction", "5.25", true, 5.25},
        NumberRow{"PlusSign", "+7", true, 7}, NumberRow{"MinusSign", "-7", true, -7},
        NumberRow{"SignedPoint", "-.5", true, -0.5}, NumberRow{"Exponent", "1e3", true, 1000},
        NumberRow{"UpperExponentSigned", "25E-1", true, 2.5}, NumberRow{"ExponentPlus", "2.5e+2", true, 250},
        NumberRow{"PointThenExponent", "5.e1", true, 50}, NumberRow{"SingleUnderscores", "1_000_000", true, 1e6},
        NumberRow{"UnderscoreInFraction", "0.1_5", true, 0.15}, NumberRow{"UnderscoreInExponent", "1e1_0", true, 1e10},
        NumberRow{"Inf", "inf", true, INF}, NumberRow{"InfinityMixedCase", "InFiNiTy", true, INF},
        NumberRow{"MinusInf", "-inf", true, -INF}, NumberRow{"PlusInf", "+INF", true, INF},
        NumberRow{"Nan", "nan", true, NaN}, NumberRow{"NanUpperSigned", "-NaN", true, NaN},
        NumberRow{"WhiteSpaceBothEnds", "\t 3 \n", true, 3}, NumberRow{"NoBreakSpaceAtEnds", "\u00a03\u00a0", true, 3},
        NumberRow{"OverflowIsInfinite", "1e400", true, INF}, NumberRow{"UnderflowIsZero", "1e-400", true, 0},
        NumberRow{"LeadingZeros", "007", true, 7}, NumberRow{"Empty", "", false, 0},
        NumberRow{"BlankAlone", " ", false, 0}, NumberRow{"PointAlone", ".", false, 0},
        NumberRow{"SignAlone", "+", false, 0}, NumberRow{"MinusAlone", "-", false, 0},
        NumberRow{"SignedPointAlone", "-.", false, 0}, NumberRow{"DoubleUnderscore", "1__0", false, 0},
        NumberRow{"LeadingUnderscore", "_1", false, 0}, NumberRow{"TrailingUnderscore", "1_", false, 0},
        NumberRow{"UnderscoreBeforePoint", "1_.5", false, 0}, NumberRow{"UnderscoreAfterPoint", "1._5", false, 0},
        NumberRow{"UnderscoreBeforeExponent", "1_e5", false, 0}, NumberRow{"UnderscoreAfterExponent", "1e_5", false, 0},
        NumberRow{"UnderscoreAfterSign", "-_1", false, 0}, NumberRow{"ExponentWithoutDigits", "1e", false, 0},
        NumberRow{"ExponentSignWithoutDigits", "1e+", false, 0}, NumberRow{"ExponentAlone", "e5", false, 0},
        NumberRow{"PointExponent", ".e5", false, 0}, NumberRow{"Comma", "1,5", false, 0},
        NumberRow{"ThousandsComma", "1,000", true, 1000}, NumberRow{"ThousandsAndFraction", "12,345.5", true, 12345.5},
        NumberRow{"MillionsGrouped", "1,000,000", true, 1e6}, NumberRow{"GroupOfTwo", "1,00", false, 0},
        NumberRow{"GroupOfFour", "1,0000", false, 0}, NumberRow{"FirstGroupOfFour", "1000,000", false, 0},
        NumberRow{"FirstGroupLedByZero", "0,500", false, 0}, NumberRow{"UnderscoreThenGroup", "1_0,000", false, 0},
        NumberRow{"GroupThenUnderscore", "1,000_0", false, 0}, NumberRow{"TrailingGroupMark", "1,", false, 0},
        NumberRow{"BlankInside", "1 000", false, 0}, NumberRow{"SecondPoint", "1.2.3", false, 0},
        NumberRow{"Hexadecimal", "0x10", false, 0}, NumberRow{"HexFloat", "0x1p3", false, 0},
        NumberRow{"Letters", "abc", false, 0}, NumberRow{"TrailingLetter", "5s", false, 0},
        NumberRow{"DoubleSign", "--1", false, 0}, NumberRow{"SignAfterBlank", "- 1", false, 0},
        NumberRow{"InfPrefix", "infin", false, 0}, NumberRow{"NanWithPayload", "nan(1)", false, 0},
        NumberRow{"InfWithDigits", "inf1", false, 0}, NumberRow{"ArabicIndicDigits", "\u0661", false, 0},
        NumberRow{"FullWidthDigit", "\uff11", false, 0}),
    row_name<NumberRow>);

TEST(NumberSyntax, EmbeddedNulIsNotANumber) {
    // Kept out of the row table, whose const char* would end the text at the NUL.
    EXPECT_FALSE(parse_interval_number(std::string_view("1\0", 2)).has_value());
    // The length of 1 matters: it makes the text a single NUL, where the literal without a length
    // would be taken as empty.
    EXPECT_FALSE(parse_interval_number(std::string_view("\0", 1)).has_value());
}

// ---- the number rules of the window's language ----

constexpr NumberStyle EN = NumberStyle::english;
constexpr NumberStyle DE = NumberStyle::german;

struct StyleRow {
    const char* name;
    const char* text;
    NumberStyle style;
    std::optional<double> value;  // none: not a number in this style
};

class NumberStyleTable : public testing::TestWithParam<StyleRow> {};

TEST_P(NumberStyleTable, ReadsOrRefuses) {
    const auto& row = GetParam();
    // The optionals can be compared directly because no row here expects NaN, which would never
    // compare equal.
    EXPECT_EQ(parse_interval_number(row.text, row.style), row.value) << "text [" << row.text << "]";
}

constexpr std::nullopt_t NO_NUMBER = std::nullopt;

// The same text can be a number in both styles with different values: "1.000" is 1000 in German
// and 1 in English, and "1,000" the other way round. "1.5" fails in German because the point can
// only start a group of three digits, and "1,000.5" because no group may follow the decimal comma.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumberStyleTable,
    testing::Values(
        StyleRow{"GermanComma", "1,5", DE, 1.5}, StyleRow{"GermanLeadingComma", ",5", DE, 0.5},
        StyleRow{"GermanTrailingComma", "5,", DE, 5}, StyleRow{"GermanSignedComma", "-0,25", DE, -0.25},
        StyleRow{"GermanCommaThenExponent", "1,5e3", DE, 1500},
        StyleRow{"GermanCommaAmidUnderscores", "1_0,2_5", DE, 10.25},
        StyleRow{"GermanPointIsAThousand", "1.000", DE, 1000}, StyleRow{"GermanMillion", "1.000.000", DE, 1e6},
        StyleRow{"GermanThousandsAndComma", "1.000,5", DE, 1000.5},
        StyleRow{"GermanThreeDecimalsAfterTheComma", "1,000", DE, 1},
        StyleRow{"GermanBlanksAroundComma", " 2,5 ", DE, 2.5},
        StyleRow{"GermanDecimalPointIsNoNumber", "1.5", DE, NO_NUMBER},
        StyleRow{"GermanLeadingPointIsNoNumber", ".5", DE, NO_NUMBER},
        StyleRow{"GermanTrailingPointIsNoNumber", "5.", DE, NO_NUMBER},
        StyleRow{"GermanGroupLedByZero", "0.500", DE, NO_NUMBER}, StyleRow{"GermanGroupOfTwo", "1.00", DE, NO_NUMBER},
        StyleRow{"GermanCommaAlone", ",", DE, NO_NUMBER}, StyleRow{"GermanTwoCommas", "1,2,3", DE, NO_NUMBER},
        StyleRow{"GermanCommaThenPoint", "1,000.5", DE, NO_NUMBER},
        StyleRow{"GermanUnderscoreBeforeComma", "1_,5", DE, NO_NUMBER},
        StyleRow{"GermanCommaInExponent", "1e1,5", DE, NO_NUMBER}, StyleRow{"EnglishPoint", "1.5", EN, 1.5},
        StyleRow{"EnglishCommaIsAThousand", "1,000", EN, 1000},
        StyleRow{"EnglishPointAfterThousands", "1,000.5", EN, 1000.5}, StyleRow{"EnglishThreeDecimals", "1.000", EN, 1},
        StyleRow{"EnglishDecimalCommaIsNoNumber", "1,5", EN, NO_NUMBER},
        StyleRow{"EnglishPointThenComma", "1.000,5", EN, NO_NUMBER}),
    row_name<StyleRow>);

// What the four fields say, in the language's rules: the first field at fault and why, or no time at all.
struct ProblemRow {
    const char* name;
    const char* h;
    const char* m;
    const char* s;
    const char* ms;
    NumberStyle style;
    // Nothing here means that the fields are in order and seconds holds the expected total;
    // otherwise seconds isn't looked at.
    std::optional<IntervalProblem> problem;
    double seconds;  // without a problem
};

class ProblemTable : public testing::TestWithParam<ProblemRow> {};

TEST_P(ProblemTable, NamesTheFieldAndTheFaultOrGivesTheTime) {
    const auto& row = GetParam();
    EXPECT_EQ(check_interval(row.h, row.m, row.s, row.ms, row.style), row.problem);
    const auto seconds = get_interval(row.h, row.m, row.s, row.ms, row.style);
    if (row.problem) {
        EXPECT_EQ(seconds, std::nullopt);
    } else {
        ASSERT_TRUE(seconds.has_value());
        EXPECT_DOUBLE_EQ(*seconds, row.seconds);
    }
}

constexpr IntervalProblem not_a_number(IntervalField field) { return {IntervalFault::not_a_number, field}; }
constexpr IntervalProblem ambiguous(IntervalField field) { return {IntervalFault::ambiguous, field}; }
constexpr IntervalProblem negative(IntervalField field) { return {IntervalFault::negative, field}; }
// Carries no field, because each field is fine by itself and only the total is zero.
constexpr IntervalProblem NO_TIME{IntervalFault::zero, std::nullopt};
constexpr auto H = IntervalField::hours;
constexpr auto MIN = IntervalField::minutes;
constexpr auto SEC = IntervalField::seconds;
constexpr auto MS = IntervalField::milliseconds;

// The fields are examined from hours to milliseconds and the first fault is named: "x" in the
// hours hides the -1 in the seconds. In these rows a text is ambiguous when this style refuses it
// but the other would read it, such as "1.5" in German or "1.000,5" in English; "1.2.3" is a
// number in neither, so it is reported as not a number. No time is reported only where each field
// is valid by itself, as with "0,0" in German.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProblemTable,
    testing::Values(ProblemRow{"DefaultsInGerman", "0", "0", "0", "100", DE, std::nullopt, 0.1},
                    ProblemRow{"DefaultsInEnglish", "0", "0", "0", "100", EN, std::nullopt, 0.1},
                    ProblemRow{"GermanOneAndAHalfSeconds", "0", "0", "1,5", "0", DE, std::nullopt, 1.5},
                    ProblemRow{"EnglishOneAndAHalfSeconds", "0", "0", "1.5", "0", EN, std::nullopt, 1.5},
                    ProblemRow{"GermanThousandMilliseconds", "0", "0", "0", "1.000", DE, std::nullopt, 1.0},
                    ProblemRow{"EnglishThousandMilliseconds", "0", "0", "0", "1,000", EN, std::nullopt, 1.0},
                    ProblemRow{"GermanCommaWithThreeDecimalsIsOne", "0", "0", "0", "1,000", DE, std::nullopt, 0.001},
                    ProblemRow{"EnglishPointWithThreeDecimalsIsOne", "0", "0", "0", "1.000", EN, std::nullopt, 0.001},
                    ProblemRow{"GermanLettersInSeconds", "0", "0", "abc", "0", DE, not_a_number(SEC), 0},
                    ProblemRow{"EnglishLettersInSeconds", "0", "0", "abc", "0", EN, not_a_number(SEC), 0},
                    ProblemRow{"GermanDecimalPointIsUnclear", "0", "0", "1.5", "0", DE, ambiguous(SEC), 0},
                    ProblemRow{"EnglishDecimalCommaIsUnclear", "0", "0", "1,5", "0", EN, ambiguous(SEC), 0},
                    ProblemRow{"GermanBrokenGroupIsUnclear", "0", "0", "0", "0.500", DE, ambiguous(MS), 0},
                    ProblemRow{"EnglishMixedMarksAreUnclear", "0", "0", "0", "1.000,5", EN, ambiguous(MS), 0},
                    ProblemRow{"MarksNoLanguageReads", "0", "1.2.3", "0", "0", DE, not_a_number(MIN), 0},
                    ProblemRow{"GermanNegativeSeconds", "0", "0", "-1", "-500", DE, negative(SEC), 0},
                    ProblemRow{"EnglishNegativeMilliseconds", "0", "0", "0", "-500", EN, negative(MS), 0},
                    ProblemRow{"NegativeHoursInPositiveSum", "-1", "120", "0", "0", EN, negative(H), 0},
                    ProblemRow{"NanIsNoNumber", "0", "0", "nan", "5", EN, not_a_number(SEC), 0},
                    ProblemRow{"FirstFaultNamed", "x", "0", "-1", "0", DE, not_a_number(H), 0},
                    ProblemRow{"GermanAllEmpty", "", "", "", "", DE, NO_TIME, 0},
                    ProblemRow{"EnglishAllEmpty", "", "", "", "", EN, NO_TIME, 0},
                    ProblemRow{"GermanAllZero", "0", "0", "0", "0", DE, NO_TIME, 0},
                    ProblemRow{"EnglishAllZeroWritten", "0", "0.000", "0.0", "-0", EN, NO_TIME, 0},
                    ProblemRow{"EnglishGroupLedByZeroIsUnclear", "0", "0,000", "0", "0", EN, ambiguous(MIN), 0},
                    ProblemRow{"GermanZeroWithComma", "0", "", "0,0", "", DE, NO_TIME, 0},
                    ProblemRow{"EmptyFieldsBesideATime", "", "", "", "250", DE, std::nullopt, 0.25}),
    row_name<ProblemRow>);

// The refusal as the window words it, in both languages, with the caption the person reads above the field.
struct MessageRow {
    const char* name;
    // A language name as text, which picks the wording and also the field captions: "Sek" in
    // German is "Sec" in English.
    const char* lang;
    IntervalProblem problem;
    const char* text;
};

class ProblemMessageTable : public testing::TestWithParam<MessageRow> {};

TEST_P(ProblemMessageTable, NamesTheField) {
    EXPECT_EQ(interval_problem_text(GetParam().lang, GetParam().problem), GetParam().text);
}

// Each fault is worded in both languages. The advice for an unclear number uses the marks of that
// language, "1,5 oder 1.000" against "1.5 or 1,000", and the message for no time names all four
// fields, as its problem has none of its own.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProblemMessageTable,
    testing::Values(
        MessageRow{"GermanNoNumber", "Deutsch", not_a_number(SEC), "Fehler: Im Feld 'Sek' steht keine Zahl!"},
        MessageRow{"EnglishNoNumber", "English", not_a_number(H), "Error: the 'Hr' field holds no number!"},
        MessageRow{"GermanUnclear", "Deutsch", ambiguous(MS),
                   "Fehler: Die Zahl im Feld 'Ms' ist unklar! Bitte so schreiben: 1,5 oder 1.000"},
        MessageRow{"EnglishUnclear", "English", ambiguous(SEC),
                   "Error: the number in the 'Sec' field is unclear! Please write it as 1.5 or 1,000"},
        MessageRow{"GermanNegative", "Deutsch", negative(MIN), "Fehler: Im Feld 'Min' steht eine negative Zahl!"},
        MessageRow{"EnglishNegative", "English", negative(MS), "Error: the 'Ms' field holds a negative number!"},
        MessageRow{"GermanNoTime", "Deutsch", NO_TIME,
                   "Fehler: Kein Intervall! Trag in 'Std', 'Min', 'Sek' oder 'Ms' eine Zeit \u00fcber 0 ein."},
        MessageRow{"EnglishNoTime", "English", NO_TIME,
                   "Error: no interval! Enter a time above 0 in 'Hr', 'Min', 'Sec' or 'Ms'."}),
    row_name<MessageRow>);

// ---- property: any text at all ----

// The English syntax written once more, as a regular expression, for texts of ASCII only.
const std::regex& number_syntax() {
    // Static, so the costly compilation is done once and not for every random text. The whole part
    // is either comma groups, with a first digit from 1 to 9, or digits with single underscores
    // between them; a fraction and an exponent may follow, or the number starts with the point.
    // The words for infinity and NaN stand apart from these and take no exponent; icase lets them
    // be written in mixed case.
    static const std::regex re(
        R"(^[ \t\n\v\f\r]*[+-]?((([1-9][0-9]{0,2}(,[0-9]{3})+|[0-9]+(_[0-9]+)*)(\.([0-9]+(_[0-9]+)*)?)?|\.[0-9]+(_[0-9]+)*)([eE][+-]?[0-9]+(_[0-9]+)*)?|inf|infinity|nan)[ \t\n\v\f\r]*$)",
        std::regex::icase);
    return re;
}

// strtod is the independent reader; the tests run in the "C" locale, where it takes the point.
double oracle_value(const std::string& text) {
    // strtod would stop at an underscore or comma, reading "1,000" as 1, so both are taken out
    // first. That is only right for texts that already matched number_syntax, where they are
    // grouping marks and nothing else.
    std::string plain;
    for (char c : text) {
        if (c != '_' && c != ',') plain += c;
    }
    errno = 0;
    // The end pointer isn't needed, since the callers have matched the text as a whole. Overflow
    // gives infinity and "1e-400" gives 0, the values the parser has to give as well.
    return std::strtod(plain.c_str(), nullptr);
}

// Draws from one seeded engine, so a run with the same standard library repeats its texts and a
// failure can be reproduced. In next(), half the texts start as valid numbers and half as loose
// tokens; one in three is then mutated, which yields near misses at the edge of the syntax.
class TextGenerator {
public:
    explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

    std::string next() {
        std::string text = pick(2) == 0 ? grammar_text() : token_soup();
        if (pick(3) == 0) mutate(text);
        return text;
    }

    // One interval field: often empty, zero or a plain number, so that whole sums of zero, below zero and
    // infinite come up, not only fields that are no number.
    std::string field() {
        static const char* const COMMON[] = {"", "0", "-0", "0.0", "1", "-1", "inf", "-inf", "nan"};
        // One field in four is a fixed text, one in four a valid number, and the remaining half
        // comes from next().
        switch (pick(4)) {
            case 0:
                return COMMON[pick(std::size(COMMON))];
            case 1:
                return grammar_text();
            default:
                return next();
        }
    }

private:
    // Gives 0 to n - 1. n must be at least 1: with 0 the upper bound would wrap round to the
    // largest size_t.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // One to four digits. An underscore is added only when a digit follows at once, so the result
    // never starts or ends with one and never has two in a row.
    std::string digits() {
        std::string out(1, static_cast<char>('0' + pick(10)));
        const std::size_t more = pick(4);
        for (std::size_t i = 0; i < more; ++i) {
            if (pick(4) == 0) out += '_';
            out += static_cast<char>('0' + pick(10));
        }
        return out;
    }

    std::string blanks() {
        static const char* const BLANKS[] = {"", "", " ", "\t", "  ", "\n", "\r\n"};
        return BLANKS[pick(std::size(BLANKS))];
    }

    std::string word() {
        static const char* const WORDS[] = {"inf", "infinity", "nan"};
        std::string w = WORDS[pick(3)];
        for (char& c : w) {
            if (pick(2)) c = static_cast<char>(c - 'a' + 'A');
        }
        return w;
    }

    // Builds texts that number_syntax accepts. It writes no comma groups; those turn up only by
    // chance, through tokens and mutation.
    std::string grammar_text() {
        std::string out = blanks();
        if (pick(3) == 0) out += pick(2) ? '+' : '-';
        if (pick(6) == 0) {
            out += word();
        } else {
            switch (pick(3)) {
                case 0:
                    out += digits();
                    break;
                case 1:
                    out += digits() + "." + (pick(2) ? digits() : "");
                    break;
                default:
                    out += "." + digits();
                    break;
            }
            if (pick(3) == 0) {
                out += pick(2) ? 'e' : 'E';
                if (pick(2)) out += pick(2) ? '+' : '-';
                // One exponent in eight lies from 300 to 399, around the limits of a double near
                // 1e308 and 1e-324, so that overflow to infinity and underflow to 0 come up.
                out += pick(8) == 0 ? std::to_string(300 + pick(100)) : digits();
            }
        }
        return out + blanks();
    }

    std::string token() {
        static const char* const TOKENS[] = {"0", "1", "5", "9", "+", "-", ".", "e", "E", "_", " ", "\t",  "i",
                                             "n", "f", "a", "t", "y", "I", "N", "F", "A", ",", "x", "inf", "nan"};
        if (pick(10) == 0) return std::string(1, static_cast<char>(pick(256)));  // any byte, NUL included
        return TOKENS[pick(std::size(TOKENS))];
    }

    std::string token_soup() {
        std::string out;
        const std::size_t count = pick(9);
        for (std::size_t i = 0; i < count; ++i) out += token();
        return out;
    }

    void mutate(std::string& text) {
        // May be one past the last character: an insertion there appends, while the other two
        // cases have nothing to remove or replace and leave the text as it is. The + 1 also keeps
        // pick from getting 0 for an empty text.
        const std::size_t at = pick(text.size() + 1);
        switch (pick(3)) {
            case 0:
                text.insert(at, token());
                break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text.replace(at, 1, token());
                break;
        }
    }

    std::mt19937 rng_;
};

bool is_ascii(const std::string& text) {
    for (char c : text) {
        // Without the cast a char above 0x7f is negative where char is signed, and would pass as
        // ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

TEST(NumberSyntaxProperty, AgreesWithRegexAndStrtodOnRandomTexts) {
    TextGenerator generator(20261215);
    int numbers = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = generator.next();
        // Called before the ASCII filter, so texts with other bytes still go through the parser,
        // although their result isn't compared.
        const auto parsed = parse_interval_number(text);
        if (!is_ascii(text)) continue;  // Unicode white space at the ends is beyond the regular expression
        // std::regex stops at an embedded NUL only through the iterator range; give it the whole text.
        const bool matches = std::regex_match(text.begin(), text.end(), number_syntax());
        ASSERT_EQ(parsed.has_value(), matches) << "text [" << text << "]";
        if (!matches) {
            ++refused;
            continue;
        }
        ++numbers;
        const double expected = oracle_value(text);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(*parsed)) << "text [" << text << "]";
        } else {
            EXPECT_EQ(*parsed, expected) << "text [" << text << "]";
        }
    }
    // The generator must reach both sides of the syntax, or the comparison proves little.
    EXPECT_GT(numbers, 4000);
    EXPECT_GT(refused, 4000);
}

// German is English with the two marks swapped: a text reads in German exactly as the swapped text in English.
TEST(NumberSyntaxProperty, GermanReadsAsEnglishWithTheMarksSwapped) {
    TextGenerator generator(1515);
    int german_numbers = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string generated = generator.next();
        std::string swapped = generated;
        // Swaps both marks in a single pass; two replacements one after the other would turn all
        // of them into the same mark. Working byte by byte is fine for UTF-8, where neither mark
        // occurs inside a longer character.
        for (char& c : swapped) c = c == '.' ? ',' : c == ',' ? '.' : c;
        // Each pair is tried in both directions. The generator's own decimals are written with a
        // point, so it takes the swapped copy to turn them into decimal numbers in German.
        for (const auto& [text, english] : {std::pair{generated, swapped}, std::pair{swapped, generated}}) {
            const auto german = parse_interval_number(text, NumberStyle::german);
            const auto read_english = parse_interval_number(english, NumberStyle::english);
            ASSERT_EQ(german.has_value(), read_english.has_value()) << "text [" << text << "]";
            if (german) ++german_numbers;
            if (german && !std::isnan(*german)) {
                ASSERT_EQ(*german, *read_english) << "text [" << text << "]";
            }
        }
    }
    EXPECT_GT(german_numbers, 4000) << "too few German numbers to prove anything";
}

TEST(GetIntervalProperty, GivesAPositiveTimeOrNamesAProblem) {
    TextGenerator generator(4711);
    for (const NumberStyle style : {NumberStyle::english, NumberStyle::german}) {
        for (int i = 0; i < 20000; ++i) {
            // Separate variables fix the order of the draws; as arguments of one call they would
            // be evaluated in an unspecified order, and the texts could vary with the compiler.
            const std::string h = generator.field(), m = generator.field(), s = generator.field(),
                              ms = generator.field();
            const auto interval = get_interval(h, m, s, ms, style);
            const auto problem = check_interval(h, m, s, ms, style);
            // The two flags must differ, so exactly one of interval and problem is there, whatever
            // the fields hold.
            ASSERT_NE(interval.has_value(), problem.has_value())
                << "[" << h << "] [" << m << "] [" << s << "] [" << ms << "]";
            if (interval) {
                // Rules out NaN as well as zero, because no NaN is greater than anything; infinity
                // passes.
                ASSERT_GT(*interval, 0.0) << "[" << h << "] [" << m << "] [" << s << "] [" << ms << "]";
            }
        }
    }
}

TEST(GetIntervalProperty, MatchesTheSumOfTheFieldsWhenAllAreNumbersFromZeroUp) {
    TextGenerator generator(99);
    int checked = 0, refused_as_negative = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string fields[4];
        for (auto& f : fields) f = generator.field();
        double values[4];
        bool usable = true, negative = false;
        for (int j = 0; j < 4; ++j) {
            // The grammar refuses an empty text, but an empty field counts as 0, so it needs its
            // own branch.
            if (fields[j].empty()) {
                values[j] = 0;
            } else if (is_ascii(fields[j]) && std::regex_match(fields[j].begin(), fields[j].end(), number_syntax())) {
                values[j] = oracle_value(fields[j]);
                if (std::isnan(values[j])) usable = false;
                // Negative zero isn't below 0, so "-0" stays usable as 0, while "-inf" counts as
                // negative.
                if (values[j] < 0) negative = true;
            } else {
                usable = false;
            }
        }
        // A field that is no number leaves its entry in values unset, so the round has to end
        // before the values are used.
        if (!usable) continue;
        const auto interval = get_interval(fields[0], fields[1], fields[2], fields[3]);
        if (negative) {
            ++refused_as_negative;
            ASSERT_EQ(interval, std::nullopt);
            continue;
        }
        ++checked;
        // The result is compared for exact equality, so the way the terms are combined matters:
        // dividing by 1000 and multiplying by 0.001, for instance, can differ in the last bit.
        // With negative fields gone, infinity minus infinity can't arise.
        const double sum = values[0] * 3600 + values[1] * 60 + values[2] + values[3] / 1000;
        const std::optional<double> expected = sum > 0 ? std::optional(sum) : std::nullopt;
        ASSERT_EQ(interval, expected) << "[" << fields[0] << "] [" << fields[1] << "] [" << fields[2] << "] ["
                                      << fields[3] << "]";
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(refused_as_negative, 500);
}

// ---- format_time_str ----

struct DurationRow {
    const char* name;
    double seconds;
    const char* text;
};

class DurationTable : public testing::TestWithParam<DurationRow> {};

TEST_P(DurationTable, Formats) { EXPECT_EQ(format_time_str(GetParam().seconds), GetParam().text); }

// Below 60 the seconds get one decimal, rounded; from 60 up the fraction is cut off, so 61.9 gives
// "1m 1s". The choice is made on the unrounded value: 59.96 is below 60 and becomes "60.0s", not
// "1m 0s". Hours don't roll over into days, and beside hours zero minutes are written too. Exact
// halves go to the even digit: 0.25 gives 0.2 and 0.75 gives 0.8.
INSTANTIATE_TEST_SUITE_P(
    Rows, DurationTable,
    testing::Values(
        DurationRow{"BelowHalfTenthRoundsDown", 0.04, "0.0s"}, DurationRow{"OneTenth", 0.1, "0.1s"},
        DurationRow{"Default", 5.0, "5.0s"}, DurationRow{"NearestTenth", 59.94, "59.9s"},
        DurationRow{"RoundsUpToSixtyWithoutMinutes", 59.96, "60.0s"}, DurationRow{"OneMinute", 60, "1m 0s"},
        DurationRow{"SecondsTruncated", 61.9, "1m 1s"}, DurationRow{"JustBelowAnHour", 3599.99, "59m 59s"},
        DurationRow{"OneHour", 3600, "1h 0m 0s"}, DurationRow{"HoursMinutesSecondsTruncated", 3661.5, "1h 1m 1s"},
        DurationRow{"HoursUnbounded", 90000, "25h 0m 0s"}, DurationRow{"ExactHalfGoesToEvenDown", 0.25, "0.2s"},
        DurationRow{"ExactHalfGoesToEvenUp", 0.75, "0.8s"},
        // 0.35 is stored a little below, 0.05 a little above the half.
        DurationRow{"StoredDoubleBelowHalf", 0.35, "0.3s"}, DurationRow{"StoredDoubleAboveHalf", 0.05, "0.1s"},
        DurationRow{"Zero", 0.0, "0.0s"}, DurationRow{"NoLeadingZeros", 3605, "1h 0m 5s"},
        DurationRow{"ManyHours", 360000000.0, "100000h 0m 0s"}),
    row_name<DurationRow>);

// Qt sets the process locale from the environment at start-up; a German one writes the decimal point as a comma.
class UnderCommaLocale : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because a later setlocale call may overwrite the text it
        // returned.
        saved_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
            // setlocale returns null for a locale that isn't installed and leaves the old one in
            // force. The decimal point is looked at too, since a name alone doesn't prove the
            // comma.
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point == std::string(",")) return;
        }
        std::setlocale(LC_ALL, saved_.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The locale belongs to the whole process. Left in place, it would make strtod in oracle_value
    // expect a comma and upset other tests.
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(UnderCommaLocale, DurationTextsKeepTheDecimalPoint) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 4.9);
    ASSERT_STREQ(probe, "4,9") << "the locale is not in effect, so this test would prove nothing";
    EXPECT_EQ(format_time_str(4.9), "4.9s");
    EXPECT_EQ(format_time_str(59.96), "60.0s");
    EXPECT_EQ(format_time_str(3661.5), "1h 1m 1s");
}

// A reader that followed the process locale would take the comma and stop at the point whatever
// the style, so both styles are tried.
TEST_F(UnderCommaLocale, IntervalTextsFollowTheWindowsLanguageNotTheProcessLocale) {
    EXPECT_EQ(get_interval("0", "0", "1.5", "0", NumberStyle::english), 1.5);
    EXPECT_EQ(get_interval("0", "0", "1,5", "0", NumberStyle::english), std::nullopt);
    EXPECT_EQ(get_interval("0", "0", "1,5", "0", NumberStyle::german), 1.5);
}

// printf with one decimal would write "-0.0" for both values, as the sign survives the rounding;
// the expected text has none.
TEST(FormatTimeStr, OvershootBelowZeroReadsZero) {
    EXPECT_EQ(format_time_str(-0.01), "0.0s");
    EXPECT_EQ(format_time_str(-0.0), "0.0s");
}

}  // namespace
}  // namespace qn
