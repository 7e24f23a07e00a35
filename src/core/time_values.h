#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qn {

// Which characters end the whole part of a number. The point does in every language; a German reader types
// "1,5" as often, while to an English one "1,000" is a thousand and must not read as one.
enum class DecimalMark { point, point_or_comma };

// One interval field read as a number: optional sign, decimal mantissa ("5", "5.", ".5"), optional exponent,
// single underscores between digits, inf/infinity/nan in any case; white space at both ends is ignored.
// Anything else (and white space alone) is not a number.
std::optional<double> parse_interval_number(std::string_view text, DecimalMark mark = DecimalMark::point);

// The four interval fields, in the order of their texts.
enum class IntervalField { hours, minutes, seconds, milliseconds };

// The first field that holds text but no number; an empty field counts 0 and is no fault.
std::optional<IntervalField> first_bad_interval_field(std::string_view hours, std::string_view minutes,
                                                      std::string_view seconds, std::string_view milliseconds,
                                                      DecimalMark mark = DecimalMark::point);

// Seconds from the four interval texts; never fails and never returns a value that is not greater than 0
// (0.1 for anything unusable). May return +infinity.
double get_interval(std::string_view hours, std::string_view minutes, std::string_view seconds,
                    std::string_view milliseconds, DecimalMark mark = DecimalMark::point);

// "5.0s", "1m 30s", "1h 0m 0s" for a value >= 0.
std::string format_time_str(double seconds);

}  // namespace qn
