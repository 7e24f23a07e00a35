/*
 * Translates between key names, X keysyms, Windows virtual-key codes and Qt keys, and decides
 * whether typed text can itself serve as a key text. The look-ups scan one constant table from the
 * top, so the order of its entries settles which one wins when a code appears twice. Typed text
 * takes another path: it is decoded to a code point, tested, and encoded again to prove that it
 * was exactly one well-formed character. Nothing here changes after start-up, so no locking is
 * needed.
 */
#include "platform/key_names.h"

#include <algorithm>
#include <array>

namespace qn {
namespace {

// Left-hand entries come first, so a look-up by virtual key or Qt key (which do not tell the sides apart
// everywhere) finds the left key; keypad navigation keys share their virtual keys with the main block.
constexpr std::array KEYS = std::to_array<KeyName>({
    {"f1", 0xffbe, 0x70, false, 0x01000030},
    {"f2", 0xffbf, 0x71, false, 0x01000031},
    {"f3", 0xffc0, 0x72, false, 0x01000032},
    {"f4", 0xffc1, 0x73, false, 0x01000033},
    {"f5", 0xffc2, 0x74, false, 0x01000034},
    {"f6", 0xffc3, 0x75, false, 0x01000035},
    {"f7", 0xffc4, 0x76, false, 0x01000036},
    {"f8", 0xffc5, 0x77, false, 0x01000037},
    {"f9", 0xffc6, 0x78, false, 0x01000038},
    {"f10", 0xffc7, 0x79, false, 0x01000039},
    {"f11", 0xffc8, 0x7A, false, 0x0100003a},
    {"f12", 0xffc9, 0x7B, false, 0x0100003b},
    {"f13", 0xffca, 0x7C, false, 0x0100003c},
    {"f14", 0xffcb, 0x7D, false, 0x0100003d},
    {"f15", 0xffcc, 0x7E, false, 0x0100003e},
    {"f16", 0xffcd, 0x7F, false, 0x0100003f},
    {"f17", 0xffce, 0x80, false, 0x01000040},
    {"f18", 0xffcf, 0x81, false, 0x01000041},
    {"f19", 0xffd0, 0x82, false, 0x01000042},
    {"f20", 0xffd1, 0x83, false, 0x01000043},
    {"f21", 0xffd2, 0x84, false, 0x01000044},
    {"f22", 0xffd3, 0x85, false, 0x01000045},
    {"f23", 0xffd4, 0x86, false, 0x01000046},
    {"f24", 0xffd5, 0x87, false, 0x01000047},
    {"shift_l", 0xffe1, 0xA0, false, 0x01000020},
    {"shift_r", 0xffe2, 0xA1, false, 0x00000000},
    {"control_l", 0xffe3, 0xA2, false, 0x01000021},
    {"control_r", 0xffe4, 0xA3, true, 0x00000000},
    {"alt_l", 0xffe9, 0xA4, false, 0x01000023},
    {"alt_r", 0xffea, 0xA5, true, 0x00000000},
    {"super_l", 0xffeb, 0x5B, true, 0x01000053},
    {"super_r", 0xffec, 0x5C, true, 0x01000054},
    {"iso_level3_shift", 0xfe03, 0xA5, true, 0x01001103},
    {"caps_lock", 0xffe5, 0x14, false, 0x01000024},
    {"num_lock", 0xff7f, 0x90, true, 0x01000025},
    {"scroll_lock", 0xff14, 0x91, false, 0x01000026},
    {"menu", 0xff67, 0x5D, true, 0x01000055},
    {"space", 0x0020, 0x20, false, 0x00000020},
    {"return", 0xff0d, 0x0D, false, 0x01000004},
    {"tab", 0xff09, 0x09, false, 0x01000001},
    {"escape", 0xff1b, 0x1B, false, 0x01000000},
    {"backspace", 0xff08, 0x08, false, 0x01000003},
    {"delete", 0xffff, 0x2E, true, 0x01000007},
    {"insert", 0xff63, 0x2D, true, 0x01000006},
    {"home", 0xff50, 0x24, true, 0x01000010},
    {"end", 0xff57, 0x23, true, 0x01000011},
    {"page_up", 0xff55, 0x21, true, 0x01000016},
    {"page_down", 0xff56, 0x22, true, 0x01000017},
    {"left", 0xff51, 0x25, true, 0x01000012},
    {"up", 0xff52, 0x26, true, 0x01000013},
    {"right", 0xff53, 0x27, true, 0x01000014},
    {"down", 0xff54, 0x28, true, 0x01000015},
    {"print", 0xff61, 0x2C, true, 0x01000009},
    {"pause", 0xff13, 0x13, false, 0x01000008},
    {"kp_enter", 0xff8d, 0x0D, true, 0x01000005},
    {"kp_0", 0xffb0, 0x60, false, 0x00000000},
    {"kp_1", 0xffb1, 0x61, false, 0x00000000},
    {"kp_2", 0xffb2, 0x62, false, 0x00000000},
    {"kp_3", 0xffb3, 0x63, false, 0x00000000},
    {"kp_4", 0xffb4, 0x64, false, 0x00000000},
    {"kp_5", 0xffb5, 0x65, false, 0x00000000},
    {"kp_6", 0xffb6, 0x66, false, 0x00000000},
    {"kp_7", 0xffb7, 0x67, false, 0x00000000},
    {"kp_8", 0xffb8, 0x68, false, 0x00000000},
    {"kp_9", 0xffb9, 0x69, false, 0x00000000},
    {"kp_multiply", 0xffaa, 0x6A, false, 0x00000000},
    {"kp_add", 0xffab, 0x6B, false, 0x00000000},
    {"kp_separator", 0xffac, 0x6C, false, 0x00000000},
    {"kp_subtract", 0xffad, 0x6D, false, 0x00000000},
    {"kp_decimal", 0xffae, 0x6E, false, 0x00000000},
    {"kp_divide", 0xffaf, 0x6F, true, 0x00000000},
    {"kp_home", 0xff95, 0x24, false, 0x00000000},
    {"kp_left", 0xff96, 0x25, false, 0x00000000},
    {"kp_up", 0xff97, 0x26, false, 0x00000000},
    {"kp_right", 0xff98, 0x27, false, 0x00000000},
    {"kp_down", 0xff99, 0x28, false, 0x00000000},
    {"kp_page_up", 0xff9a, 0x21, false, 0x00000000},
    {"kp_page_down", 0xff9b, 0x22, false, 0x00000000},
    {"kp_end", 0xff9c, 0x23, false, 0x00000000},
    {"kp_begin", 0xff9d, 0x0C, false, 0x00000000},
    {"kp_insert", 0xff9e, 0x2D, false, 0x00000000},
    {"kp_delete", 0xff9f, 0x2E, false, 0x00000000},
});

struct Alias {
    std::string_view alias;
    std::string_view name;
};
// Each target must be a canonical name in KEYS, or the alias finds nothing.
constexpr std::array ALIASES = std::to_array<Alias>({
    {"enter", "return"},
    {"prior", "page_up"},
    {"next", "page_down"},
    {"kp_prior", "kp_page_up"},
    {"kp_next", "kp_page_down"},
});

// Returns the earliest match, or nullptr when there is none. The pointer leads into the constant
// table, so it stays valid for the whole run and the caller never frees it.
template <typename Pred>
const KeyName* find_first(Pred pred) {
    auto it = std::find_if(KEYS.begin(), KEYS.end(), pred);
    return it == KEYS.end() ? nullptr : &*it;
}

bool is_white_space(char32_t cp) {
    switch (cp) {
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        // This and the next two are not white space in Unicode's own sense, but they show nothing
        // on screen, so they are no use as a visible key text.
        case 0x180E:
        case 0x200B:
        case 0xFEFF:
            return true;
        default:
            return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A);
    }
}

// Takes any 32-bit value, not just valid code points, and works by exclusion: whatever no range
// below rejects counts as printable, unassigned code points included.
bool is_printable(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;  // control characters
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;             // surrogates
    if (cp >= 0xE000 && cp <= 0xF8FF) return false;             // private use
    if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;             // non-characters
    // The last two code points of every plane are non-characters. The mask ignores the plane and
    // the lowest bit: 0x1FFFE and 0x1FFFF both give 0xFFFE.
    if ((cp & 0xFFFE) == 0xFFFE) return false;
    if (cp >= 0x0300 && cp <= 0x036F) return false;  // combining marks alone (dead keys)
    // Four UTF-8 bytes have room for values up to 0x1FFFFF, so the end of the Unicode range is
    // checked as well.
    if (cp > 0x10FFFF) return false;
    return true;
}

}  // namespace

std::span<const KeyName> key_name_table() { return KEYS; }

// The match is exact and case-sensitive. An alias is first swapped for its canonical name, so
// "prior" returns the "page_up" entry, whose name field differs from the text passed in. Unknown
// names, single characters among them, give nullptr.
const KeyName* find_key_by_name(std::string_view name) {
    for (const auto& a : ALIASES) {
        if (a.alias == name) name = a.name;
    }
    return find_first([&](const KeyName& k) { return k.name == name; });
}

const KeyName* find_key_by_keysym(std::uint32_t keysym) {
    return find_first([&](const KeyName& k) { return k.keysym == keysym; });
}

// Several codes occur twice, and the extended flag is not consulted: 0x0D gives "return" and never
// "kp_enter", 0x24 gives "home" and not "kp_home", 0xA5 gives "alt_r" and not "iso_level3_shift".
// Moving entries in the table changes these answers.
const KeyName* find_key_by_vk(int vk) {
    return find_first([&](const KeyName& k) { return k.vk == vk; });
}

const KeyName* find_key_by_qt(int qt_key) {
    // Zero marks entries without a Qt key; without this check it would match the first of them,
    // "shift_r".
    if (qt_key == 0) return nullptr;
    return find_first([&](const KeyName& k) { return k.qt_key == qt_key; });
}

std::optional<char32_t> utf8_first_code_point(std::string_view s) {
    if (s.empty()) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is
    // 0xE, so three. A continuation byte such as 0x80 fits no pattern and gives 0, which counts as
    // malformed.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || s.size() < len) return std::nullopt;
    // The lead byte gives up its length bits, then each continuation byte adds six bits. For C3
    // A9: 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Overlong forms would let "\xC1\x81" pass for "A"; each code point has one encoding.
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < SMALLEST[len]) return std::nullopt;
    return cp;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so E2 82 AC counts as 1 and empty
// text as 0. Nothing is validated.
std::size_t utf8_length(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Encodes in the shortest form, which character_key_text() relies on for its comparison. 0x20AC
// takes the three-byte branch: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. The range is
// not checked; the caller passes a valid code point.
std::string utf8_from_code_point(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::optional<std::string> character_key_text(std::string_view typed) {
    // A letter followed by a separate combining mark counts as two and is turned away here.
    if (typed.empty() || utf8_length(typed) != 1) return std::nullopt;
    auto cp = utf8_first_code_point(typed);
    if (!cp || is_white_space(*cp) || !is_printable(*cp)) return std::nullopt;
    // utf8_length skips stray continuation bytes, so "a\x80" counts as one character: the text must be
    // exactly the one code point.
    if (utf8_from_code_point(*cp) != typed) return std::nullopt;
    // Case is kept, so "a" and "A" are different key texts. A space has already returned
    // std::nullopt above, which leaves it to be named "space" from the table.
    return std::string(typed);
}

}  // namespace qn
