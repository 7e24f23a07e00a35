#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qn {

inline constexpr std::size_t LOCALE_KEY_COUNT = 56;

struct LocaleEntry {
    std::string_view key;
    std::string_view text;
};

struct Locale {
    std::string_view name;                              // "Deutsch" or "English"
    std::array<LocaleEntry, LOCALE_KEY_COUNT> entries;  // in table order
};

// "Deutsch" first (the language at start-up), then "English".
extern const std::array<Locale, 2> LOCALES;

inline constexpr std::string_view LANG_DE = "Deutsch";
inline constexpr std::string_view LANG_EN = "English";

// The text of `key` in language `lang`. Callers only use keys and languages of the tables; an unknown one is
// a programming error and throws std::out_of_range.
std::string_view tr(std::string_view lang, std::string_view key);

// Whether a number typed while the window speaks `lang` may write its decimal mark as a comma ("1,5").
bool uses_decimal_comma(std::string_view lang);

// Replaces every {name} in `text` by its value; values are inserted unchanged and never scanned again.
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace qn
