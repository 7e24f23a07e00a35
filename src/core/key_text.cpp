#include "core/key_text.h"

#include <climits>
#include <vector>

#include "text/key_labels.h"

// Only ICU's C API is used, so the ICU that Windows 10 ships (icu.dll, declared by the SDK's icu.h) serves as
// well as a full ICU.
#if __has_include(<unicode/ustring.h>)
#include <unicode/ustring.h>
#else
#include <icu.h>
#endif

namespace qn {
namespace {

using UText = std::vector<UChar>;

// Malformed bytes become U+FFFD rather than failing: a key text comes from a keyboard layout, not from us.
UText from_utf8(std::string_view text) {
    if (text.empty() || text.size() > INT32_MAX / 2) return {};
    const auto size = static_cast<int32_t>(text.size());
    UText out(text.size() + 1);
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), size, 0xFFFD, nullptr,
                         &error);
    if (U_FAILURE(error)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string to_utf8(const UText& text) {
    if (text.empty()) return {};
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Full case mappings can grow the text ("ß" → "SS"), so the first call may only measure.
template <typename Map>
std::string map_case(std::string_view text, Map map) {
    const UText source = from_utf8(text);
    if (source.empty()) return {};
    UText out(source.size() * 3 + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t length = map(out.data(), static_cast<int32_t>(out.size()), source.data(),
                                   static_cast<int32_t>(source.size()), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(error)) return {};
        out.resize(static_cast<std::size_t>(length));
        return to_utf8(out);
    }
    return {};
}

}  // namespace

// The root locale ("") gives the default mappings: no Turkish dotless i, whatever the process locale is.
std::string key_lower(std::string_view text) {
    return map_case(text, [](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* error) {
        return u_strToLower(dest, capacity, src, length, "", error);
    });
}

std::string key_upper(std::string_view text) {
    return map_case(text, [](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* error) {
        return u_strToUpper(dest, capacity, src, length, "", error);
    });
}

std::string key_shown(std::string_view text, std::string_view lang) {
    if (const auto label = key_label(lang, text)) return std::string(*label);
    return key_upper(text);
}

std::size_t key_length(std::string_view text) {
    const UText u = from_utf8(text);
    return static_cast<std::size_t>(u_countChar32(u.data(), static_cast<int32_t>(u.size())));
}

}  // namespace qn
