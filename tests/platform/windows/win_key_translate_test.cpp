#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/win_key_listener.h"

// The listener's naming, fed with the events its hook would post; the real hook is tested with SendInput in
// win_key_listener_hook_test.cpp.
namespace qn {
namespace {

using Raw = WinKeyListener::RawKey;

// The hook reports the key state from before the event; a new press of a key that is up comes with false.
Raw down(DWORD vk, DWORD scan, bool extended = false, bool was_down = true) {
    return {true, vk, scan, extended, was_down};
}
Raw up(DWORD vk, DWORD scan, bool extended = false) { return {false, vk, scan, extended, true}; }
Raw packet(wchar_t unit, bool is_down = true) { return {is_down, VK_PACKET, static_cast<DWORD>(unit), false, true}; }

// "c:x" for a character key, "n:name" for a named key.
std::vector<std::string> feed(WinKeyListener& listener, const std::vector<Raw>& events) {
    std::vector<std::string> out;
    for (const Raw& raw : events) {
        GlobalKeyEvent event;
        if (!listener.translate(raw, event)) continue;
        out.push_back(event.kind == GlobalKeyEvent::Kind::character ? "c:" + event.character : "n:" + event.name);
    }
    return out;
}

struct Row {
    const char* rule;
    std::vector<Raw> events;
    std::vector<std::string> presses;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.rule; }

class WinKeyTranslate : public testing::TestWithParam<Row> {};

TEST_P(WinKeyTranslate, GivesThePresses) {
    WinKeyListener listener(WinCharLookup::to_unicode);
    EXPECT_EQ(feed(listener, GetParam().events), GetParam().presses);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WinKeyTranslate,
    testing::Values(
        Row{"auto_repeat_gives_one_press", {down('A', 0x1E), down('A', 0x1E), down('A', 0x1E), up('A', 0x1E)}, {"c:a"}},
        Row{"press_after_release_counts_again", {down('A', 0x1E), up('A', 0x1E), down('A', 0x1E)}, {"c:a", "c:a"}},
        Row{"press_after_a_release_the_hook_missed",
            {down(VK_F7, 0x41), down(VK_F7, 0x41, false, false), down(VK_F7, 0x41)},
            {"n:f7", "n:f7"}},
        Row{"function_keys_by_name", {down(VK_F6, 0x40), down(VK_F24, 0x76)}, {"n:f6", "n:f24"}},
        Row{"shift_makes_capital", {down(VK_LSHIFT, 0x2A), down('A', 0x1E)}, {"n:shift_l", "c:A"}},
        Row{"released_shift_no_longer_counts",
            {down(VK_RSHIFT, 0x36), up(VK_RSHIFT, 0x36), down('A', 0x1E)},
            {"n:shift_r", "c:a"}},
        Row{"control_letter_is_the_letter", {down(VK_LCONTROL, 0x1D), down('C', 0x2E)}, {"n:control_l", "c:c"}},
        Row{"white_space_keys_by_name",
            {down(VK_SPACE, 0x39), down(VK_TAB, 0x0F), down(VK_RETURN, 0x1C)},
            {"n:space", "n:tab", "n:return"}},
        Row{"keypad_enter_by_extended_flag", {down(VK_RETURN, 0x1C, true)}, {"n:kp_enter"}},
        Row{"unicode_character_from_scan_field", {packet(0xE9)}, {"c:\u00e9"}},
        // Under Wine the up event of a Unicode key lacks LLKHF_UP: only the message tells it apart.
        Row{"unicode_repeat_after_release",
            {packet(0xE9), packet(0xE9, false), packet(0xE9)},
            {"c:\u00e9", "c:\u00e9"}},
        Row{"unicode_surrogate_pair_is_one_character", {packet(0xD83D), packet(0xDE00)}, {"c:\U0001F600"}},
        Row{"unicode_white_space_by_name", {packet(L' '), packet(L'\r')}, {"n:space", "n:return"}},
        Row{"unnamed_key_without_character", {down(0xFF, 0)}, {"c:"}}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST(WinKeyTranslateFallback, MapVirtualKeyGivesTheUnshiftedCharacter) {
    WinKeyListener listener(WinCharLookup::map_virtual_key);
    auto presses =
        feed(listener, {down('B', 0x30), up('B', 0x30), down(VK_LSHIFT, 0x2A), down('B', 0x30), down(VK_F6, 0x40)});
    EXPECT_EQ(presses, (std::vector<std::string>{"c:b", "n:shift_l", "c:B", "n:f6"}));
}

}  // namespace
}  // namespace qn
