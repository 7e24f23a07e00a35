#include "core/time_values.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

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

std::optional<double> parse_interval_number(std::string_view raw, DecimalMark mark) {
    const std::string_view text = trim_white_space(raw);
    if (text.empty()) return std::nullopt;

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
    const auto int_count = read_digits(text, pos, int_digits);
    if (!int_count) return std::nullopt;
    std::size_t frac_count = 0;
    if (pos < text.size() && (text[pos] == '.' || (text[pos] == ',' && mark == DecimalMark::point_or_comma))) {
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

    // Rebuilt without sign and underscores, with the point; from_chars is locale-independent, unlike strtod,
    // which would follow the process locale instead of the window's language.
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

namespace {

std::optional<double> field_value(std::string_view text, DecimalMark mark) {
    if (text.empty()) return 0.0;
    return parse_interval_number(text, mark);
}

}  // namespace

std::optional<IntervalField> first_bad_interval_field(std::string_view hours, std::string_view minutes,
                                                      std::string_view seconds, std::string_view milliseconds,
                                                      DecimalMark mark) {
    const std::pair<std::string_view, IntervalField> fields[] = {{hours, IntervalField::hours},
                                                                 {minutes, IntervalField::minutes},
                                                                 {seconds, IntervalField::seconds},
                                                                 {milliseconds, IntervalField::milliseconds}};
    for (const auto& [text, field] : fields) {
        if (!field_value(text, mark)) return field;
    }
    return std::nullopt;
}

double get_interval(std::string_view hours, std::string_view minutes, std::string_view seconds,
                    std::string_view milliseconds, DecimalMark mark) {
    constexpr double FALLBACK = 0.1;
    const auto h = field_value(hours, mark);
    const auto m = field_value(minutes, mark);
    const auto s = field_value(seconds, mark);
    const auto ms = field_value(milliseconds, mark);
    if (!h || !m || !s || !ms) return FALLBACK;
    const double sum = *h * 3600 + *m * 60 + *s + *ms / 1000;
    // Written so that NaN also falls back: every comparison with it is false.
    return sum > 0 ? sum : FALLBACK;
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
