/*
 * Checks that the table of key names, the strokes built from it and the look-up that names a key
 * event agree with each other and with the keyboard layout. One suite hands made-up events
 * (virtual key, scan code, extended flag) to win_key_by_event; the table tests go from a name to
 * its stroke and back again. The rest cover the text a key types, the strokes a text needs and the
 * exchange of mouse buttons. The tests only compare returned values, and the expected letters and
 * scan codes are those of a US layout.
 */
#include "platform/windows/win_keys.h"

#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "platform/windows/win_input_synthesizer.h"

namespace qn {
namespace {

struct EventRow {
    const char* rule;
    DWORD vk;
    DWORD scan;
    bool extended;
    const char* name;  // nullptr: no table entry
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the
// namespace of EventRow.
void PrintTo(const EventRow& row, std::ostream* os) { *os << row.rule; }

class WinKeyByEvent : public testing::TestWithParam<EventRow> {};

TEST_P(WinKeyByEvent, NamesTheKey) {
    const EventRow& row = GetParam();
    const KeyName* key = win_key_by_event(row.vk, row.scan, row.extended);
    if (row.name == nullptr) {
        // The streamed part runs only when the check fails, that is when key is not null, so
        // reading key->name here is sound.
        EXPECT_EQ(key, nullptr) << key->name;
    } else {
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->name, row.name);
    }
}

// The rows fix which part of an event decides. For Shift it is the scan code: VK_LSHIFT with 0x36
// is still shift_r. The two keys of a Control, Alt, Enter or Home pair share one scan code, so
// there the extended flag decides: VK_RETURN with 0x1C is kp_enter when extended and return when
// not.
INSTANTIATE_TEST_SUITE_P(
    Rules, WinKeyByEvent,
    testing::Values(EventRow{"left_shift_by_scan_code", VK_LSHIFT, 0x2A, false, "shift_l"},
                    EventRow{"right_shift_by_scan_code", VK_RSHIFT, 0x36, false, "shift_r"},
                    EventRow{"generic_shift_right_by_scan_code", VK_SHIFT, 0x36, false, "shift_r"},
                    EventRow{"generic_shift_left_by_scan_code", VK_SHIFT, 0x2A, false, "shift_l"},
                    EventRow{"scan_code_wins_over_sided_code", VK_LSHIFT, 0x36, false, "shift_r"},
                    EventRow{"left_control_without_extended_flag", VK_LCONTROL, 0x1D, false, "control_l"},
                    EventRow{"right_control_by_extended_flag", VK_CONTROL, 0x1D, true, "control_r"},
                    EventRow{"right_alt_by_extended_flag", VK_MENU, 0x38, true, "alt_r"},
                    EventRow{"left_alt", VK_LMENU, 0x38, false, "alt_l"},
                    EventRow{"keypad_enter_by_extended_flag", VK_RETURN, 0x1C, true, "kp_enter"},
                    EventRow{"main_return_without_extended_flag", VK_RETURN, 0x1C, false, "return"},
                    EventRow{"navigation_home_is_extended", VK_HOME, 0x47, true, "home"},
                    EventRow{"keypad_home_is_not_extended", VK_HOME, 0x47, false, "kp_home"},
                    EventRow{"first_function_key", VK_F1, 0x3B, false, "f1"},
                    EventRow{"last_function_key", VK_F24, 0x76, false, "f24"},
                    EventRow{"windows_key", VK_LWIN, 0x5B, true, "super_l"},
                    EventRow{"letter_has_no_name", 'A', 0x1E, false, nullptr}),
    [](const auto& info) { return std::string(info.param.rule); });

// Every name the table knows is sent with the scan code and flag by which the listener names it again.
TEST(WinKeyTable, EveryNameRoundTripsThroughItsStroke) {
    HKL layout = GetKeyboardLayout(0);
    for (const KeyName& key : key_name_table()) {
        SCOPED_TRACE(std::string(key.name));
        // Compares addresses, not contents, so two entries with the same name would fail here for
        // one of them.
        EXPECT_EQ(find_key_by_name(key.name), &key);
        WinKeyStroke stroke = win_stroke_for_key(key, layout);
        EXPECT_EQ(stroke.vk, key.vk);
        EXPECT_EQ(stroke.extended, key.extended);
        EXPECT_FALSE(stroke.unicode);
        // Two names for one key (iso_level3_shift is the right Alt): the listener reports the first.
        const KeyName* first = win_key_by_event(stroke.vk, stroke.scan, stroke.extended);
        ASSERT_NE(first, nullptr);
        // Another entry is accepted only if it comes earlier in the table and stands for the same
        // virtual key and flag; the addresses serve as the table order.
        if (first != &key) {
            EXPECT_LT(first, &key) << "reported as " << first->name;
            EXPECT_EQ(first->vk, key.vk);
            EXPECT_EQ(first->extended, key.extended);
        }
    }
}

TEST(WinKeyTable, KeysOfTheMainBlockCarryTheirScanCodes) {
    HKL layout = GetKeyboardLayout(0);
    struct Row {
        const char* name;
        WORD scan;
    };
    // Pairs such as return and kp_enter are expected to have the same scan code, because the
    // extended flag is kept apart from it in the stroke.
    for (auto row : {Row{"f1", 0x3B}, Row{"f6", 0x40}, Row{"f12", 0x58}, Row{"shift_l", 0x2A}, Row{"shift_r", 0x36},
                     Row{"control_l", 0x1D}, Row{"control_r", 0x1D}, Row{"alt_l", 0x38}, Row{"return", 0x1C},
                     Row{"kp_enter", 0x1C}, Row{"space", 0x39}, Row{"tab", 0x0F}, Row{"escape", 0x01},
                     Row{"left", 0x4B}, Row{"home", 0x47}, Row{"kp_home", 0x47}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(win_stroke_for_key(*find_key_by_name(row.name), layout).scan, row.scan);
    }
}

// The engine's virtual-key look-up goes through the table; Windows must agree on the keys it names.
TEST(WinKeyTable, VirtualKeyLookUpsAgreeWithWindowsBothWays) {
    HKL layout = GetKeyboardLayout(0);
    struct Row {
        const char* name;
        int vk;
        wchar_t typed;  // what the key types, 0 for none
    };
    for (auto row : {Row{"space", 32, L' '}, Row{"return", 13, L'\r'}, Row{"enter", 13, L'\r'}, Row{"tab", 9, L'\t'},
                     Row{"f5", VK_F5, 0}, Row{"shift_l", VK_LSHIFT, 0}, Row{"escape", VK_ESCAPE, 0x1B}}) {
        SCOPED_TRACE(row.name);
        const KeyName* key = find_key_by_name(row.name);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->vk, row.vk);
        if (row.typed != 0) {
            // VkKeyScanExW puts the virtual key in the low byte and the shift state in the high
            // one, so the mask leaves the key. Its failure value -1 becomes 0xFF, which matches no
            // row.
            EXPECT_EQ(VkKeyScanExW(row.typed, layout) & 0xFF, row.vk);
        }
        // Several names may share a code, as return and enter share 13, so the entry found need
        // not be key itself; it must only have the same code and be found again by its own name.
        const KeyName* back = find_key_by_vk(row.vk);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->vk, row.vk);
        EXPECT_EQ(find_key_by_name(back->name), back);
    }
}

TEST(WinTypedText, LettersFollowShiftInBothLookups) {
    HKL layout = GetKeyboardLayout(0);
    BYTE state[256] = {};
    for (auto lookup : {WinCharLookup::to_unicode, WinCharLookup::map_virtual_key}) {
        SCOPED_TRACE(static_cast<int>(lookup));
        // Both look-ups share the array, and the first round leaves Shift down in it.
        state[VK_SHIFT] = 0;
        EXPECT_EQ(win_typed_text('A', 0x1E, state, layout, lookup), "a");
        EXPECT_EQ(win_typed_text('1', 0x02, state, layout, lookup), "1");
        // The high bit of a key's byte means that the key is down.
        state[VK_SHIFT] = 0x80;
        EXPECT_EQ(win_typed_text('A', 0x1E, state, layout, lookup), "A");
        EXPECT_EQ(win_typed_text(VK_F6, 0x40, state, layout, lookup), "");
    }
}

TEST(WinInputStrokes, CharactersUseTheLayoutKeyWhereItTypesThem) {
    HKL layout = GetKeyboardLayout(0);
    WinKeyStroke shift = win_stroke_for_vk(VK_LSHIFT, layout);
    auto a = WinInputSynthesizer::strokes_for_text("a", layout);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].vk, 'A');
    EXPECT_EQ(a[0].scan, 0x1E);
    auto capital = WinInputSynthesizer::strokes_for_text("A", layout);
    ASSERT_EQ(capital.size(), 2u);
    // Shift has to come first, or the letter would arrive in lower case.
    EXPECT_EQ(capital[0], shift);
    EXPECT_EQ(capital[1], a[0]);
}

TEST(WinInputStrokes, CharactersTheLayoutLacksGoAsUnicode) {
    HKL layout = GetKeyboardLayout(0);
    auto e = WinInputSynthesizer::strokes_for_text("\u00e9", layout);  // é is not on the US layout
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].unicode);
    // A Unicode stroke carries the UTF-16 unit in its scan field.
    EXPECT_EQ(e[0].scan, 0xE9);
    auto emoji = WinInputSynthesizer::strokes_for_text("\U0001F600", layout);
    ASSERT_EQ(emoji.size(), 2u);
    // U+1F600 less 0x10000 is 0xF600: the upper ten bits 0x3D give 0xD83D, the lower ten 0x200
    // give 0xDE00.
    EXPECT_EQ(emoji[0].scan, 0xD83D);
    EXPECT_EQ(emoji[1].scan, 0xDE00);
}

TEST(WinInputStrokes, UnknownKeyTextsAreRefused) {
    HKL layout = GetKeyboardLayout(0);
    // In turn: nothing, two characters that are no name, a name in the wrong case, an unknown
    // name, a UTF-8 lead byte without its second byte, and a byte that UTF-8 never uses.
    for (const char* text : {"", "ab", "F6", "nokey", "\xC3", "\xFF"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WinInputSynthesizer::strokes_for_text(text, layout), InputError);
    }
}

TEST(WinPhysicalButton, SwappedButtonsExchangeLeftAndRightOnly) {
    EXPECT_EQ(win_physical_button(MouseButton::left, false), MouseButton::left);
    EXPECT_EQ(win_physical_button(MouseButton::right, false), MouseButton::right);
    EXPECT_EQ(win_physical_button(MouseButton::left, true), MouseButton::right);
    EXPECT_EQ(win_physical_button(MouseButton::right, true), MouseButton::left);
    EXPECT_EQ(win_physical_button(MouseButton::middle, true), MouseButton::middle);
}

}  // namespace
}  // namespace qn
