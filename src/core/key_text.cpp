#include "core/key_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qn {
namespace {

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

// The root locale gives the default mappings: no Turkish dotless i, whatever the process locale is.
std::string key_lower(std::string_view text) {
    icu::UnicodeString u = from_utf8(text);
    u.toLower(icu::Locale::getRoot());
    return to_utf8(u);
}

std::string key_upper(std::string_view text) {
    icu::UnicodeString u = from_utf8(text);
    u.toUpper(icu::Locale::getRoot());
    return to_utf8(u);
}

std::size_t key_length(std::string_view text) { return static_cast<std::size_t>(from_utf8(text).countChar32()); }

}  // namespace qn
