/*
 * Sends real keys and mouse buttons through the synthesizer, then compares what a low-level hook
 * saw with the expected list, and often asks Windows which keys are still down. The recorder
 * belongs to the fixture, so it is there before a test's synthesizer sends anything and outlives
 * it, which lets the releases sent on destruction be checked too. Tests wait for a known number of
 * events before they compare, because the hook gets them on its own time. Some cases replace the
 * send function or the stroke table to play a refused send or a layout switch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "hook_recorder.h"
#include "platform/platform_error.h"
#include "platform/windows/win_input_synthesizer.h"

namespace qn {
namespace {

using namespace std::chrono_literals;

// The top bit says that the key is down now. The mask drops the low bit, which can be set for an
// earlier press of a key that is up again.
bool key_held(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

std::vector<UINT> mouse_messages(const std::vector<test::HookEvent>& events) {
    std::vector<UINT> out;
    for (const auto& e : events) {
        if (!e.keyboard) out.push_back(e.message);
    }
    return out;
}

// (down?, vk) of each key event
std::vector<std::pair<bool, DWORD>> key_strokes(const std::vector<test::HookEvent>& events) {
    std::vector<std::pair<bool, DWORD>> out;
    for (const auto& e : events) {
        if (e.keyboard) out.emplace_back(test::is_key_down_message(e.message), e.vk);
    }
    return out;
}

class SynthesizerFixture : public testing::Test {
protected:
    // A swap left on in the user's settings would exchange left and right in the expected
    // messages, so it is turned off first.
    void SetUp() override {
        if (GetSystemMetrics(SM_SWAPBUTTON)) SwapMouseButton(FALSE);
    }

    test::HookRecorder recorder;
};

TEST_F(SynthesizerFixture, ClicksPressesAndReleasesOfAllButtonsInOrder) {
    WinInputSynthesizer synthesizer;
    for (MouseButton b : {MouseButton::left, MouseButton::right, MouseButton::middle}) synthesizer.click_button(b, 1);
    synthesizer.click_button(MouseButton::left, 2);
    for (MouseButton b : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
        synthesizer.press_button(b);
        synthesizer.release_button(b);
    }
    // Three single clicks make 6 messages, the double click 4 and the three press and release
    // pairs 6, which gives 16. The double click shows as two plain pairs, because a low-level hook
    // sees the single presses and no double-click message.
    std::vector<UINT> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                  WM_MBUTTONDOWN, WM_MBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                  WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                  WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP};
    EXPECT_EQ(mouse_messages(recorder.wait_for(expected.size())), expected);
}

// The low-level hook sees the physical button; the user's swap maps it to the logical one afterwards.
TEST_F(SynthesizerFixture, SwappedButtonsPressTheOtherPhysicalButton) {
    // The swap holds for the whole session, so a guard takes it back even when the ASSERT below
    // leaves the test early.
    struct SwapGuard {
        SwapGuard() { SwapMouseButton(TRUE); }
        ~SwapGuard() { SwapMouseButton(FALSE); }
    } swapped;
    ASSERT_TRUE(GetSystemMetrics(SM_SWAPBUTTON));
    WinInputSynthesizer synthesizer;
    for (MouseButton b : {MouseButton::left, MouseButton::right, MouseButton::middle}) synthesizer.click_button(b, 1);
    std::vector<UINT> expected = {WM_RBUTTONDOWN, WM_RBUTTONUP,   WM_LBUTTONDOWN,
                                  WM_LBUTTONUP,   WM_MBUTTONDOWN, WM_MBUTTONUP};
    EXPECT_EQ(mouse_messages(recorder.wait_for(expected.size())), expected);
}

TEST_F(SynthesizerFixture, ReleasesEverythingItHoldsWhenDestroyed) {
    {
        // The inner block ends the synthesizer's life before the releases are checked, while the
        // recorder goes on listening.
        WinInputSynthesizer synthesizer;
        synthesizer.press_key("shift_l");
        synthesizer.press_key("b");
        synthesizer.press_vk(VK_F8);
        synthesizer.press_key("b");  // again while held: still released once
        synthesizer.press_button(MouseButton::left);
        synthesizer.press_button(MouseButton::middle);
        // Four key presses and two button presses make six: the repeated b is sent again as a down
        // event, as an auto-repeat would be.
        auto pressed = recorder.wait_for(6);
        ASSERT_EQ(pressed.size(), 6u);
        EXPECT_TRUE(key_held(VK_LSHIFT));
        EXPECT_TRUE(key_held('B'));
        EXPECT_TRUE(key_held(VK_F8));
        EXPECT_TRUE(key_held(VK_LBUTTON));
        EXPECT_TRUE(key_held(VK_MBUTTON));
        // Emptied while the synthesizer still lives, so that the five events awaited below are its
        // releases alone: three keys and two buttons.
        recorder.clear();
    }
    auto released = recorder.wait_for(5);
    // Keys come up in the reverse order of their first press: pressed as Shift, B, F8, released as
    // F8, B, Shift.
    EXPECT_EQ(key_strokes(released),
              (std::vector<std::pair<bool, DWORD>>{{false, VK_F8}, {false, 'B'}, {false, VK_LSHIFT}}));
    auto buttons = mouse_messages(released);
    // Sorted because the test sets no order between the two buttons, only that each comes up once.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONUP, WM_MBUTTONUP}));
    EXPECT_FALSE(key_held(VK_LSHIFT));
    EXPECT_FALSE(key_held('B'));
    EXPECT_FALSE(key_held(VK_F8));
    EXPECT_FALSE(key_held(VK_LBUTTON));
    EXPECT_FALSE(key_held(VK_MBUTTON));
}

TEST_F(SynthesizerFixture, ShiftPressedForACharacterStaysWhileAShiftKeyIsHeld) {
    WinInputSynthesizer synthesizer;
    synthesizer.press_key("shift_l");
    // The capital A brings its own Shift, so a second Shift down goes out although shift_l is
    // already held.
    synthesizer.press_key("A");
    synthesizer.release_key("A");
    // Four events are Shift down, Shift down, A down and A up. Waiting for them first makes sure
    // that the check below looks at the state after A's release, when Shift must still be down for
    // shift_l.
    recorder.wait_for(4);
    EXPECT_TRUE(key_held(VK_LSHIFT));
    synthesizer.release_key("shift_l");
    auto events = recorder.wait_for(5);
    EXPECT_EQ(key_strokes(events),
              (std::vector<std::pair<bool, DWORD>>{
                  {true, VK_LSHIFT}, {true, VK_LSHIFT}, {true, 'A'}, {false, 'A'}, {false, VK_LSHIFT}}));
    EXPECT_FALSE(key_held(VK_LSHIFT));
}

TEST_F(SynthesizerFixture, VirtualKeysCarryTheirScanCodeAndExtendedFlag) {
    WinInputSynthesizer synthesizer;
    synthesizer.press_vk(VK_F5);
    synthesizer.release_vk(VK_F5);
    synthesizer.press_vk(VK_RCONTROL);
    synthesizer.release_vk(VK_RCONTROL);
    auto events = recorder.wait_for(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].scan, 0x3Fu);
    EXPECT_FALSE(events[0].extended);
    // Index 2 is the press of right Control, after F5's down and up. Both Control keys have scan
    // code 0x1D, so the extended flag is what tells the right one from the left.
    EXPECT_EQ(events[2].vk, static_cast<DWORD>(VK_RCONTROL));
    EXPECT_EQ(events[2].scan, 0x1Du);
    EXPECT_TRUE(events[2].extended);
}

// Keys that share a virtual-key code: each name goes out as its own key, told from its twin by the extended
// flag, so the listener (and every other program) names it as the key it is. AltGr is right Alt on Windows.
TEST_F(SynthesizerFixture, NamedKeysThatShareACodeGoOutAsThemselves) {
    const char* const names[] = {"kp_enter",  "return", "kp_home",   "home",  "kp_left",      "left",
                                 "kp_up",     "up",     "kp_end",    "end",   "kp_page_down", "page_down",
                                 "kp_insert", "insert", "kp_delete", "delete"};
    WinInputSynthesizer synthesizer;
    for (const char* name : names) {
        const KeyName* key = find_key_by_name(name);
        ASSERT_NE(key, nullptr) << name;
        // Without this, events[0] would still be the press of the first name in the list.
        recorder.clear();
        synthesizer.press_key(name);
        synthesizer.release_key(name);
        auto events = recorder.wait_for(2);
        ASSERT_EQ(events.size(), 2u) << name;
        EXPECT_EQ(events[0].vk, static_cast<DWORD>(key->vk)) << name;
        EXPECT_NE(events[0].scan, 0u) << name;
        EXPECT_EQ(events[0].extended, key->extended) << name;
        // The lookup gets just what a hook delivers. For return and kp_enter the virtual-key code
        // is the same, so the flag has to lead back to the right name.
        const KeyName* heard = win_key_by_event(events[0].vk, events[0].scan, events[0].extended);
        ASSERT_NE(heard, nullptr) << name;
        EXPECT_EQ(heard->name, key->name);
    }
}

// A renewed Mouse Holder hold presses again: the button stays down as it is, and the stop's one release lets go.
TEST_F(SynthesizerFixture, PressingAHeldButtonAgainSendsNoSecondDown) {
    WinInputSynthesizer synthesizer;
    synthesizer.press_button(MouseButton::left);
    synthesizer.press_button(MouseButton::left);
    EXPECT_TRUE(key_held(VK_LBUTTON));
    synthesizer.release_button(MouseButton::left);
    synthesizer.click_button(MouseButton::right, 1);  // shows that nothing more came before it
    EXPECT_EQ(mouse_messages(recorder.wait_for(4)),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));
    EXPECT_FALSE(key_held(VK_LBUTTON));
}

// A layout switch during a hold, played by a stroke table that answers with another layout after the first press:
// the US key for z is the German key for y, and @ is Shift+2 in one and AltGr+Q in the other.
bool g_layout_switched = false;
// Takes the place of strokes_for_text. The flag is set at the end of each call, so only the first
// call after a reset answers with the first layout, whatever key it was for. AltGr is played as
// left Control and left Alt together. Other key texts get their real strokes, with Caps Lock taken
// as off.
std::vector<WinKeyStroke> strokes_across_a_switch(std::string_view key_text, HKL layout, bool) {
    auto stroke = [&](int vk) { return win_stroke_for_vk(vk, layout); };
    std::vector<WinKeyStroke> strokes;
    if (key_text == "z") {
        strokes = {stroke(g_layout_switched ? 'Y' : 'Z')};
    } else if (key_text == "@") {
        strokes = g_layout_switched ? std::vector{stroke(VK_LCONTROL), stroke(VK_LMENU), stroke('Q')}
                                    : std::vector{stroke(VK_LSHIFT), stroke('2')};
    } else {
        strokes = WinInputSynthesizer::strokes_for_text(key_text, layout, false);
    }
    g_layout_switched = true;
    return strokes;
}

struct SwitchRow {
    const char* rule;
    const char* key_text;
    std::vector<DWORD> vks;  // every key sent for it, before and after the switch
};

// gtest finds this by argument lookup and prints the rule's name for a failing row instead of the
// bytes of the struct.
void PrintTo(const SwitchRow& row, std::ostream* os) { *os << row.rule; }

// SynthesizerFixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class HeldAcrossALayoutSwitch : public SynthesizerFixture, public testing::WithParamInterface<SwitchRow> {};

TEST_P(HeldAcrossALayoutSwitch, TheReleaseLetsGoOfEveryKeyThatWentDown) {
    const SwitchRow& row = GetParam();
    // The flag is a global and still set from the row before; without the reset the first press
    // would already use the second layout.
    g_layout_switched = false;
    WinInputSynthesizer synthesizer(SendInput, WIN_INJECTED_TAG, strokes_across_a_switch);
    // Step 0 presses the first layout's keys, steps 1 and 2 those of the second. For z that leaves
    // both Z and Y down, and the single release below has to lift both.
    for (int step = 0; step < 3; ++step) synthesizer.press_key(row.key_text);  // Key Holder's steps
    for (DWORD vk : row.vks) EXPECT_TRUE(key_held(static_cast<int>(vk))) << vk;
    recorder.clear();
    synthesizer.release_key(row.key_text);

    std::vector<std::pair<bool, DWORD>> released;
    // The expected releases run backwards through the presses: Y, Z for the first row and Q, Alt,
    // Control, 2, Shift for the second.
    for (auto it = row.vks.rbegin(); it != row.vks.rend(); ++it) released.emplace_back(false, *it);
    EXPECT_EQ(key_strokes(recorder.wait_for(released.size())), released);
    for (DWORD vk : row.vks) EXPECT_FALSE(key_held(static_cast<int>(vk))) << vk;
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldAcrossALayoutSwitch,
                         testing::Values(SwitchRow{"letter_on_another_key", "z", {'Z', 'Y'}},
                                         SwitchRow{
                                             "shift_then_alt_gr", "@", {VK_LSHIFT, '2', VK_LCONTROL, VK_LMENU, 'Q'}}),
                         [](const auto& info) { return std::string(info.param.rule); });

// Caps Lock turns the case of letters; a character key must still type itself. Typed into a focused edit control
// of this process, as a person's program receives it.
class CapsLockFixture : public SynthesizerFixture {
protected:
    void SetUp() override {
        SynthesizerFixture::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QnCapsLockHost";
        RegisterClassW(&wc);
        host_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"caps", WS_POPUP | WS_VISIBLE, 100, 100, 300, 80,
                                nullptr, nullptr, wc.hInstance, nullptr);
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 80, host_, nullptr, wc.hInstance,
                                nullptr);
        // Injected keys go to the focused window of the foreground thread, so without these two
        // calls the text would not reach the edit control.
        SetForegroundWindow(host_);
        SetFocus(edit_);
    }
    // Caps Lock belongs to the session and would outlast this test, turning the case of letters in
    // later ones. gtest also runs this after a failed ASSERT. Destroying the host destroys its
    // child, the edit control, with it.
    void TearDown() override {
        set_caps_lock(false);
        DestroyWindow(host_);
    }

    // Toggled as a person does, with the key (another program's input, so the recorder leaves it out).
    void set_caps_lock(bool on) {
        // The key toggles, so it is pressed only while the state differs from the wanted one, and
        // the state is read again before a second try. If both tries fail this returns silently;
        // the caller has to check the state.
        for (int attempt = 0; attempt < 2 && win_caps_lock_on() != on; ++attempt) {
            person.press_key("caps_lock");
            person.release_key("caps_lock");
            pump(100ms);
        }
    }

    // The edit control lives on this thread and gets its keys only while messages are pumped here.
    // TranslateMessage turns the key messages into the characters that the control inserts. The
    // loop runs for the full time even when the queue is empty, as input may still be on its way.
    void pump(std::chrono::milliseconds for_how_long) {
        const auto end = std::chrono::steady_clock::now() + for_how_long;
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(5);
        }
    }

    std::wstring typed() {
        // GetWindowTextW cuts the text to 63 characters and a terminator, ample for the four typed
        // here.
        wchar_t text[64] = L"";
        GetWindowTextW(edit_, text, 64);
        return text;
    }

    WinInputSynthesizer person{SendInput, test::OTHER_PROGRAMS_TAG};
    HWND host_ = nullptr;
    HWND edit_ = nullptr;
};

TEST_F(CapsLockFixture, CharacterKeysTypeThemselvesWithCapsLockOnAndOff) {
    ASSERT_NE(edit_, nullptr);
    WinInputSynthesizer synthesizer;
    // With Caps Lock on, a has to go out with Shift and A without it, while 1 and ! are sent as
    // before; the text must come out the same in both rounds.
    for (bool caps : {false, true}) {
        set_caps_lock(caps);
        ASSERT_EQ(win_caps_lock_on(), caps) << "Caps Lock could not be set";
        SetWindowTextW(edit_, L"");
        for (const char* key : {"a", "A", "1", "!"}) synthesizer.tap_key(key);
        pump(300ms);
        EXPECT_EQ(typed(), L"aA1!") << (caps ? "Caps Lock on" : "Caps Lock off");
        EXPECT_FALSE(key_held(VK_LSHIFT));
    }
}

// Compares stroke lists only and sends nothing, so the real Caps Lock state plays no part: it is
// given as an argument. The rows for ! expect a layout that has it on Shift+1, as the US one does.
TEST(WinInputStrokesCapsLock, LettersTakeTheOtherShiftStateAndOtherKeysKeepTheirs) {
    HKL layout = GetKeyboardLayout(0);
    WinKeyStroke shift = win_stroke_for_vk(VK_LSHIFT, layout);
    WinKeyStroke a = win_stroke_for_vk('A', layout);
    WinKeyStroke one = win_stroke_for_vk('1', layout);
    struct Row {
        const char* text;
        bool caps;
        std::vector<WinKeyStroke> strokes;
    };
    for (const Row& row : {Row{"a", false, {a}}, Row{"A", false, {shift, a}}, Row{"a", true, {shift, a}},
                           Row{"A", true, {a}}, Row{"1", true, {one}}, Row{"!", true, {shift, one}}}) {
        SCOPED_TRACE(std::string(row.text) + (row.caps ? " with Caps Lock" : ""));
        EXPECT_EQ(WinInputSynthesizer::strokes_for_text(row.text, layout, row.caps), row.strokes);
    }
}

// Lets the first `budget` events of every call through to SendInput, and refuses the rest of that call.
UINT g_budget = 0;
// The budget is not used up but applies anew to each call. With 3, a double click's four events
// are cut to three, yet the single release that takes the last press back still gets through in a
// call of its own.
UINT WINAPI send_input_in_part(UINT count, LPINPUT inputs, int size) {
    UINT sent = std::min(count, g_budget);
    return sent == 0 ? 0 : SendInput(sent, inputs, size);
}

TEST_F(SynthesizerFixture, FailedSendThrowsAndLeavesNothingHeld) {
    {
        WinInputSynthesizer synthesizer(send_input_in_part);
        g_budget = 0;
        // With a budget of 0 neither the left nor the right button ever goes down, so neither may
        // show up in the recorded messages, not even as a release.
        EXPECT_THROW(synthesizer.press_button(MouseButton::left), InputError);
        EXPECT_THROW(synthesizer.click_button(MouseButton::right, 1), InputError);
        g_budget = 3;  // down, up, down of a double click: only the second press needs taking back
        EXPECT_THROW(synthesizer.click_button(MouseButton::middle, 2), InputError);
        g_budget = 1;  // Shift goes down, the letter does not: Shift must come up again
        EXPECT_THROW(synthesizer.press_key("A"), InputError);
        synthesizer.press_key("f10");  // held, so the destruction below releases it
    }
    // Eight events: the middle button's down, up, down and the release that takes it back, then
    // Shift down and up, then F10 down and up. F10 is a single stroke, so it fits the budget of 1
    // both when pressed and when released on destruction.
    auto events = recorder.wait_for(8);
    EXPECT_EQ(mouse_messages(events), (std::vector<UINT>{WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP}));
    EXPECT_EQ(key_strokes(events), (std::vector<std::pair<bool, DWORD>>{
                                       {true, VK_LSHIFT}, {false, VK_LSHIFT}, {true, VK_F10}, {false, VK_F10}}));
    EXPECT_FALSE(key_held(VK_LSHIFT));
    EXPECT_FALSE(key_held(VK_MBUTTON));
}

TEST_F(SynthesizerFixture, RefusedKeysSendNothing) {
    WinInputSynthesizer synthesizer;
    EXPECT_THROW(synthesizer.press_key(""), InputError);
    EXPECT_THROW(synthesizer.press_key("no_such_key"), InputError);
    // A release is refused as well when the text names no key, even though nothing is held.
    EXPECT_THROW(synthesizer.release_key("ab"), InputError);
    // 0 and 256 lie just outside 1 to 255, the nonzero codes that fit in a byte.
    EXPECT_THROW(synthesizer.press_vk(0), InputError);
    EXPECT_THROW(synthesizer.press_vk(256), InputError);
    synthesizer.press_key("f11");
    synthesizer.release_key("f11");
    // The first events to arrive are those of the one good key.
    EXPECT_EQ(key_strokes(recorder.wait_for(2)),
              (std::vector<std::pair<bool, DWORD>>{{true, VK_F11}, {false, VK_F11}}));
}

}  // namespace
}  // namespace qn
