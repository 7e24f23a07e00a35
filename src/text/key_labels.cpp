/*
 * Looks up the label of a named key in one constant table that holds a German and an English text
 * per key name. The table has no state and no set-up, so the look-up may run at any time and from
 * any thread.
 */
#include "text/key_labels.h"

#include <array>

#include "text/locales.h"

namespace qn {
namespace {

// One row: `name` is what the look-up compares, the other two are what it returns. The views point
// at string literals, so a returned label stays valid for the whole run.
struct KeyLabel {
    std::string_view name;
    std::string_view german;
    std::string_view english;
};

// German names as German keyboards print them (Strg, Entf, Einfg, Pos1, Bild↑); where a keyboard has two of a
// key, the side is named, since both may be held or bound at once.
constexpr auto LABELS = std::to_array<KeyLabel>({
    {"shift_l", "Shift links", "Left Shift"},
    {"shift_r", "Shift rechts", "Right Shift"},
    {"control_l", "Strg links", "Left Ctrl"},
    {"control_r", "Strg rechts", "Right Ctrl"},
    {"alt_l", "Alt links", "Left Alt"},
    {"alt_r", "Alt rechts", "Right Alt"},
    {"super_l", "Super links", "Left Super"},
    {"super_r", "Super rechts", "Right Super"},
    {"iso_level3_shift", "AltGr", "AltGr"},
    {"caps_lock", "Feststelltaste", "Caps Lock"},
    {"num_lock", "Num", "Num Lock"},
    {"scroll_lock", "Rollen", "Scroll Lock"},
    {"menu", "Men\u00fc", "Menu"},
    {"space", "Leertaste", "Space"},
    {"return", "Eingabe", "Enter"},
    {"enter", "Eingabe", "Enter"},
    {"tab", "Tab", "Tab"},
    {"escape", "Esc", "Esc"},
    {"backspace", "R\u00fccktaste", "Backspace"},
    {"delete", "Entf", "Delete"},
    {"insert", "Einfg", "Insert"},
    {"home", "Pos1", "Home"},
    {"end", "Ende", "End"},
    {"page_up", "Bild\u2191", "Page Up"},
    {"prior", "Bild\u2191", "Page Up"},
    {"page_down", "Bild\u2193", "Page Down"},
    {"next", "Bild\u2193", "Page Down"},
    {"left", "Pfeil links", "Left Arrow"},
    {"up", "Pfeil hoch", "Up Arrow"},
    {"right", "Pfeil rechts", "Right Arrow"},
    {"down", "Pfeil runter", "Down Arrow"},
    {"print", "Druck", "Print Screen"},
    {"pause", "Pause", "Pause"},
    // The number block: "Num" and what the key shows, as Windows names them in both languages.
    {"kp_enter", "Num Eingabe", "Num Enter"},
    {"kp_0", "Num 0", "Num 0"},
    {"kp_1", "Num 1", "Num 1"},
    {"kp_2", "Num 2", "Num 2"},
    {"kp_3", "Num 3", "Num 3"},
    {"kp_4", "Num 4", "Num 4"},
    {"kp_5", "Num 5", "Num 5"},
    {"kp_6", "Num 6", "Num 6"},
    {"kp_7", "Num 7", "Num 7"},
    {"kp_8", "Num 8", "Num 8"},
    {"kp_9", "Num 9", "Num 9"},
    {"kp_multiply", "Num *", "Num *"},
    {"kp_add", "Num +", "Num +"},
    {"kp_separator", "Num Trenner", "Num Separator"},
    {"kp_subtract", "Num -", "Num -"},
    {"kp_decimal", "Num ,", "Num ."},
    {"kp_divide", "Num /", "Num /"},
    {"kp_home", "Num Pos1", "Num Home"},
    {"kp_left", "Num \u2190", "Num \u2190"},
    {"kp_up", "Num \u2191", "Num \u2191"},
    {"kp_right", "Num \u2192", "Num \u2192"},
    {"kp_down", "Num \u2193", "Num \u2193"},
    {"kp_page_up", "Num Bild\u2191", "Num Page Up"},
    {"kp_prior", "Num Bild\u2191", "Num Page Up"},
    {"kp_page_down", "Num Bild\u2193", "Num Page Down"},
    {"kp_next", "Num Bild\u2193", "Num Page Down"},
    {"kp_end", "Num Ende", "Num End"},
    {"kp_begin", "Num Mitte", "Num Begin"},
    {"kp_insert", "Num Einfg", "Num Ins"},
    {"kp_delete", "Num Entf", "Num Del"},
});

}  // namespace

// Goes through the rows in order and compares the name exactly, so "Home" finds nothing while
// "home" gives "Pos1" or "Home". Two names for one key, such as "prior" and "page_up", need a row
// each, with the same labels.
std::optional<std::string_view> key_label(std::string_view lang, std::string_view key_name) {
    for (const KeyLabel& label : LABELS) {
        // Any language other than LANG_DE gets the English label, even an unknown one; tr() throws
        // for that instead. A third language needs a field in KeyLabel and a case here.
        if (label.name == key_name) return lang == LANG_DE ? label.german : label.english;
    }
    // A name such as "f5" has no row and ends here, so the caller has to choose what to show for
    // it.
    return std::nullopt;
}

}  // namespace qn
