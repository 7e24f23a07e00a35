#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qn {

// How numbers are written in the window's language. English: "1,000.5"; German: "1.000,5". Each is read by its
// own rules only, so a German "1.000" is a thousand and never one.
enum class NumberStyle { english, german };

// One interval field read as a number: optional sign, a mantissa ("5", "5.", ".5" in English; "5", "5,", ",5" in
// German), optional exponent, single underscores between digits, inf/infinity/nan in any case; white space at both
// ends is ignored. The whole part may be grouped by thousands ("1,000,000" / "1.000.000"): a first group of one to
// three digits not led by 0, then groups of exactly three. Anything else (and white space alone) is not a number.
std::optional<double> parse_interval_number(std::string_view text, NumberStyle style = NumberStyle::english);

// The four interval fields, in the order of their texts.
enum class IntervalField { hours, minutes, seconds, milliseconds };

// Why the four texts give no interval to run at.
enum class IntervalFault {
    not_a_number,  // a field holds text that is no number in either language
    ambiguous,     // a field holds a number written the other language's way ("1.5" in German, "1,5" in English)
    negative,      // a field holds a number below zero
    zero,          // every field is empty or 0: no time was given at all
};

struct IntervalProblem {
    IntervalFault fault = IntervalFault::not_a_number;
    std::optional<IntervalField> field;  // the first field at fault; none for zero, which is all four

    bool operator==(const IntervalProblem&) const = default;
};

// One field by itself: empty, or a number of at least 0 in this style, is no fault (zero is the whole interval's).
std::optional<IntervalFault> check_interval_field(std::string_view text, NumberStyle style);

// The first problem of the four texts, fields in order; none when they give an interval greater than 0. An empty
// field counts 0 and is no fault by itself.
std::optional<IntervalProblem> check_interval(std::string_view hours, std::string_view minutes,
                                              std::string_view seconds, std::string_view milliseconds,
                                              NumberStyle style = NumberStyle::english);

// Seconds from the four interval texts: greater than 0 (possibly +infinity), or none exactly when check_interval
// finds a problem. Nothing is guessed: no problem ever turns into a default rate.
std::optional<double> get_interval(std::string_view hours, std::string_view minutes, std::string_view seconds,
                                   std::string_view milliseconds, NumberStyle style = NumberStyle::english);

// The message for a refused start in `lang`, naming the field by the caption the person reads above it.
std::string interval_problem_text(std::string_view lang, const IntervalProblem& problem);

// "5.0s", "1m 30s", "1h 0m 0s" for a value >= 0.
std::string format_time_str(double seconds);

}  // namespace qn
