#include "core/time_values.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "text/locales.h"

namespace qn {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

// Strips Unicode white space (not only ASCII blanks) from both ends; malformed UTF-8 is never white space.
std::string_view trim_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Reads digits with single underscores between them from `text` at `pos`, appending the digits to `out`.
// Returns the number of digits read; 0 when there are none. A trailing or doubled underscore is a failure
// (returns std::nullopt), since an underscore is only allowed between two digits.
std::optional<std::size_t> read_digits(std::string_view text, std::size_t& pos, std::string& out) {
    std::size_t count = 0;
    while (pos < text.size()) {
        if (is_digit(text[pos])) {
            out += text[pos++];
            ++count;
        } else if (text[pos] == '_') {
            if (count == 0 || pos + 1 >= text.size() || !is_digit(text[pos + 1])) return std::nullopt;
            ++pos;
        } else {
            break;
        }
    }
    return count;
}

// from_chars leaves the value alone when it is out of range; the decimal magnitude tells which way it fell.
double out_of_range_value(std::string_view int_digits, std::string_view frac_digits, std::string_view exp_digits,
                          bool exp_negative) {
    long long magnitude = static_cast<long long>(int_digits.size());
    const std::string digits = std::string(int_digits) + std::string(frac_digits);
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0.0;
    magnitude -= static_cast<long long>(first);
    long long exponent = 0;
    for (char c : exp_digits) {
        exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    magnitude += exp_negative ? -exponent : exponent;
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

namespace {

// After a first group of one to three digits: groups of a separator and exactly three digits, appended to `out`.
// Returns false where the grouping is broken ("1.00", "1.0000", "0.500", "1_0.000" in German).
bool read_groups(std::string_view text, std::size_t first_begin, std::size_t& pos, char separator, std::string& out) {
    const std::string_view first = text.substr(first_begin, pos - first_begin);
    if (first.empty() || first.size() > 3 || first[0] == '0' || first.find('_') != std::string_view::npos) {
        return false;
    }
    while (pos < text.size() && text[pos] == separator) {
        ++pos;
        if (text.size() - pos < 3) return false;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!is_digit(text[pos + i])) return false;
        }
        if (pos + 3 < text.size() && (is_digit(text[pos + 3]) || text[pos + 3] == '_')) return false;
        out.append(text.substr(pos, 3));
        pos += 3;
    }
    return true;
}

NumberStyle other_style(NumberStyle style) {
    return style == NumberStyle::german ? NumberStyle::english : NumberStyle::german;
}

}  // namespace

std::optional<double> parse_interval_number(std::string_view raw, NumberStyle style) {
    const std::string_view text = trim_white_space(raw);
    if (text.empty()) return std::nullopt;
    const char decimal_mark = style == NumberStyle::german ? ',' : '.';
    const char group_mark = style == NumberStyle::german ? '.' : ',';

    std::size_t pos = 0;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::string_view rest = text.substr(pos);
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_ascii_case(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::string int_digits, frac_digits, exp_digits;
    const std::size_t int_begin = pos;
    const auto int_count = read_digits(text, pos, int_digits);
    if (!int_count) return std::nullopt;
    if (pos < text.size() && text[pos] == group_mark && !read_groups(text, int_begin, pos, group_mark, int_digits)) {
        return std::nullopt;
    }
    std::size_t frac_count = 0;
    if (pos < text.size() && text[pos] == decimal_mark) {
        ++pos;
        const auto count = read_digits(text, pos, frac_digits);
        if (!count) return std::nullopt;
        frac_count = *count;
    }
    if (*int_count == 0 && frac_count == 0) return std::nullopt;  // "", ".", "+.", "e5"
    bool exp_negative = false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            exp_negative = text[pos] == '-';
            ++pos;
        }
        const auto count = read_digits(text, pos, exp_digits);
        if (!count || *count == 0) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    // Rebuilt without sign, groups and underscores, with the point; from_chars is locale-independent, unlike
    // strtod, which would follow the process locale instead of the window's language.
    std::string plain = int_digits.empty() ? "0" : int_digits;
    if (!frac_digits.empty()) plain += "." + frac_digits;
    if (!exp_digits.empty()) plain += (exp_negative ? "e-" : "e") + exp_digits;
    double value = 0.0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = out_of_range_value(int_digits, frac_digits, exp_digits, exp_negative);
    } else if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
        return std::nullopt;
    }
    return sign * value;
}

std::optional<IntervalFault> check_interval_field(std::string_view text, NumberStyle style) {
    if (text.empty()) return std::nullopt;  // a field being retyped; the others may still give the time
    const auto value = parse_interval_number(text, style);
    if (!value) {
        // Written the other language's way, the text has two readings; the person is told which one counts here.
        const bool ambiguous = parse_interval_number(text, other_style(style)).has_value();
        return ambiguous ? IntervalFault::ambiguous : IntervalFault::not_a_number;
    }
    if (std::isnan(*value)) return IntervalFault::not_a_number;
    if (*value < 0) return IntervalFault::negative;
    return std::nullopt;
}

namespace {

struct FieldValues {
    std::array<double, 4> values{};
    std::optional<IntervalProblem> problem;
};

FieldValues read_fields(std::string_view hours, std::string_view minutes, std::string_view seconds,
                        std::string_view milliseconds, NumberStyle style) {
    const std::array<std::pair<std::string_view, IntervalField>, 4> fields{
        {{hours, IntervalField::hours},
         {minutes, IntervalField::minutes},
         {seconds, IntervalField::seconds},
         {milliseconds, IntervalField::milliseconds}}};
    FieldValues out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [text, field] = fields[i];
        if (const auto fault = check_interval_field(text, style)) {
            out.problem = IntervalProblem{*fault, field};
            return out;
        }
        if (!text.empty()) out.values[i] = *parse_interval_number(text, style);
    }
    return out;
}

struct Evaluation {
    double seconds = 0;
    std::optional<IntervalProblem> problem;
};

Evaluation evaluate(std::string_view hours, std::string_view minutes, std::string_view seconds,
                    std::string_view milliseconds, NumberStyle style) {
    const FieldValues read = read_fields(hours, minutes, seconds, milliseconds, style);
    if (read.problem) return {0, read.problem};
    const auto& v = read.values;
    const double sum = v[0] * 3600 + v[1] * 60 + v[2] + v[3] / 1000;
    // No field is below zero or NaN, so the sum is 0 (a tiny value may also underflow to it) or greater.
    if (!(sum > 0)) return {0, IntervalProblem{IntervalFault::zero, std::nullopt}};
    return {sum, std::nullopt};
}

}  // namespace

std::optional<IntervalProblem> check_interval(std::string_view hours, std::string_view minutes,
                                              std::string_view seconds, std::string_view milliseconds,
                                              NumberStyle style) {
    return evaluate(hours, minutes, seconds, milliseconds, style).problem;
}

std::optional<double> get_interval(std::string_view hours, std::string_view minutes, std::string_view seconds,
                                   std::string_view milliseconds, NumberStyle style) {
    const Evaluation e = evaluate(hours, minutes, seconds, milliseconds, style);
    if (e.problem) return std::nullopt;
    return e.seconds;
}

std::string interval_problem_text(std::string_view lang, const IntervalProblem& problem) {
    auto caption = [&](IntervalField field) {
        switch (field) {
            case IntervalField::hours:
                return tr(lang, "std");
            case IntervalField::minutes:
                return tr(lang, "min");
            case IntervalField::seconds:
                return tr(lang, "sek");
            case IntervalField::milliseconds:
                break;
        }
        return tr(lang, "ms");
    };
    const char* key = "err_interval_zero";
    switch (problem.fault) {
        case IntervalFault::not_a_number:
            key = "err_not_a_number";
            break;
        case IntervalFault::ambiguous:
            key = "err_interval_ambiguous";
            break;
        case IntervalFault::negative:
            key = "err_interval_negative";
            break;
        case IntervalFault::zero:
            break;
    }
    return fill(tr(lang, key), {{"field", caption(problem.field.value_or(IntervalField::milliseconds))},
                                {"h", caption(IntervalField::hours)},
                                {"m", caption(IntervalField::minutes)},
                                {"s", caption(IntervalField::seconds)},
                                {"ms", caption(IntervalField::milliseconds)}});
}

std::string format_time_str(double seconds) {
    // A countdown can overshoot its end by a hair; "-0.0s" would be a plain lie.
    if (!(seconds > 0)) seconds = 0;            // also turns -0.0 into 0
    if (!std::isfinite(seconds)) return "inf";  // no caller passes it; kept readable instead of "infh nanm nans"
    // to_chars, not printf: Qt sets the process locale from the environment, and under a German one printf
    // would write "4,9s".
    std::string out;
    auto put = [&out](double value, int decimals) {
        char buffer[400];  // the longest fixed text of a finite double
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        out.append(buffer, result.ptr);
    };
    if (seconds < 60) {
        put(seconds, 1);
        out += 's';
    } else if (seconds < 3600) {
        put(std::trunc(seconds / 60), 0);
        out += "m ";
        put(std::trunc(std::fmod(seconds, 60)), 0);
        out += 's';
    } else {
        put(std::trunc(seconds / 3600), 0);
        out += "h ";
        put(std::trunc(std::fmod(seconds, 3600) / 60), 0);
        out += "m ";
        put(std::trunc(std::fmod(seconds, 60)), 0);
        out += 's';
    }
    return out;
}

}  // namespace qn
