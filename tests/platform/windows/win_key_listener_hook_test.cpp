#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "hook_recorder.h"
#include "platform/windows/win_input_synthesizer.h"
#include "platform/windows/win_key_listener.h"

namespace qn {
namespace {

using namespace std::chrono_literals;

// "c:x" for a character key, "n:name" for a named key.
std::string describe(const GlobalKeyEvent& event) {
    return event.kind == GlobalKeyEvent::Kind::character ? "c:" + event.character : "n:" + event.name;
}

class ListenerFixture : public testing::Test {
protected:
    void SetUp() override { start(); }

    void start() {
        listener.start_listening(
            [this](const GlobalKeyEvent& event) {
                {
                    std::lock_guard lock(mutex);
                    presses.push_back(describe(event));
                }
                changed.notify_all();
            },
            {});
    }

    std::vector<std::string> wait_for_presses(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return presses.size() >= count; });
        return presses;
    }

    void type(std::string_view key_text) {
        synthesizer.press_key(key_text);
        synthesizer.release_key(key_text);
    }

    // Another program's injected keys, as an on-screen keyboard or xdotool under Wine sends them: the listener
    // passes over only ours.
    test::HookRecorder recorder{test::OTHER_PROGRAMS_TAG};
    WinKeyListener listener;
    WinInputSynthesizer synthesizer{SendInput, test::OTHER_PROGRAMS_TAG};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> presses;
};

struct Stroke {
    DWORD vk;
    DWORD scan;
    bool extended;
};

struct Row {
    const char* rule;
    const char* key_text;
    std::vector<Stroke> strokes;       // pressed in this order, released in the reverse order
    std::vector<std::string> presses;  // what the listener reports
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.rule; }

class ListenerHearsSynthesizer : public ListenerFixture, public testing::WithParamInterface<Row> {};

TEST_P(ListenerHearsSynthesizer, PressAndReleaseInOrderWithTheKeyText) {
    const Row& row = GetParam();
    type(row.key_text);
    // A second key shows that nothing more came from the first.
    type("f12");

    std::vector<test::HookEvent> expected;
    for (const Stroke& s : row.strokes) expected.push_back({true, WM_KEYDOWN, s.vk, s.scan, s.extended});
    for (auto it = row.strokes.rbegin(); it != row.strokes.rend(); ++it) {
        expected.push_back({true, WM_KEYUP, it->vk, it->scan, it->extended});
    }
    auto seen = recorder.wait_for(expected.size() + 2);
    ASSERT_EQ(seen.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Alt and F10 arrive as WM_SYS* messages on Windows; only down versus up matters here.
        EXPECT_EQ(test::is_key_down_message(seen[i].message), test::is_key_down_message(expected[i].message));
        EXPECT_EQ(seen[i].vk, expected[i].vk);
        EXPECT_EQ(seen[i].scan, expected[i].scan);
        EXPECT_EQ(seen[i].extended, expected[i].extended);
    }

    auto want = row.presses;
    want.push_back("n:f12");
    EXPECT_EQ(wait_for_presses(want.size()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListenerHearsSynthesizer,
    testing::Values(
        Row{"function_key", "f6", {{VK_F6, 0x40, false}}, {"n:f6"}},
        Row{"left_shift", "shift_l", {{VK_LSHIFT, 0x2A, false}}, {"n:shift_l"}},
        Row{"right_shift", "shift_r", {{VK_RSHIFT, 0x36, false}}, {"n:shift_r"}},
        Row{"right_control_extended", "control_r", {{VK_RCONTROL, 0x1D, true}}, {"n:control_r"}},
        Row{"return", "return", {{VK_RETURN, 0x1C, false}}, {"n:return"}},
        Row{"keypad_enter_extended", "kp_enter", {{VK_RETURN, 0x1C, true}}, {"n:kp_enter"}},
        Row{"space_is_named", "space", {{VK_SPACE, 0x39, false}}, {"n:space"}},
        Row{"letter", "a", {{'A', 0x1E, false}}, {"c:a"}},
        Row{"capital_letter_with_shift", "A", {{VK_LSHIFT, 0x2A, false}, {'A', 0x1E, false}}, {"n:shift_l", "c:A"}},
        Row{"accented_letter_as_unicode", "\u00e9", {{VK_PACKET, 0xE9, false}}, {"c:\u00e9"}},
        Row{"character_beyond_utf16_unit",
            "\U0001F600",
            {{VK_PACKET, 0xD83D, false}, {VK_PACKET, 0xDE00, false}},
            {"c:\U0001F600"}}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(ListenerFixture, UnicodeKeyPressedTwiceGivesTwoPresses) {
    type("\u00e9");
    type("\u00e9");
    EXPECT_EQ(wait_for_presses(2), (std::vector<std::string>{"c:\u00e9", "c:\u00e9"}));
}

TEST_F(ListenerFixture, HeldKeyPressedAgainGivesOnePress) {
    synthesizer.press_key("f8");
    synthesizer.press_key("f8");
    synthesizer.press_key("f8");
    synthesizer.release_key("f8");
    type("f9");
    EXPECT_EQ(wait_for_presses(2), (std::vector<std::string>{"n:f8", "n:f9"}));
}

TEST_F(ListenerFixture, StopsStartsAndStopsAgainCleanly) {
    type("f1");
    ASSERT_EQ(wait_for_presses(1).size(), 1u);
    listener.stop_listening();
    listener.stop_listening();
    type("f2");  // nobody listens
    recorder.wait_for(4);
    start();
    type("f3");
    type("f4");
    // One hook after the restart: each key once, and nothing of the time in between.
    EXPECT_EQ(wait_for_presses(3), (std::vector<std::string>{"n:f1", "n:f3", "n:f4"}));
    listener.stop_listening();
}

TEST_F(ListenerFixture, FailingCallbackLosesOnlyItsKey) {
    listener.start_listening(
        [this](const GlobalKeyEvent& event) {
            if (event.name == "f1") throw std::runtime_error("refused");
            {
                std::lock_guard lock(mutex);
                presses.push_back(describe(event));
            }
            changed.notify_all();
        },
        {});
    type("f1");
    type("f2");
    EXPECT_EQ(wait_for_presses(1), (std::vector<std::string>{"n:f2"}));
}

TEST_F(ListenerFixture, SecondStartReplacesTheCallback) {
    std::vector<std::string> first;
    listener.start_listening([&](const GlobalKeyEvent& event) { first.push_back(describe(event)); }, {});
    start();  // the fixture's callback
    type("f5");
    EXPECT_EQ(wait_for_presses(1), (std::vector<std::string>{"n:f5"}));
    listener.stop_listening();  // joins the thread before `first` is read
    EXPECT_TRUE(first.empty());
}

TEST(WinKeyListener, StopWithoutStartAndDestroyWhileRunningAreSafe) {
    WinKeyListener never_started;
    never_started.stop_listening();
    WinKeyListener running;
    running.start_listening([](const GlobalKeyEvent&) {}, {});
    SUCCEED();
}

TEST_F(ListenerFixture, OwnKeysAreNotHeardAndAnotherProgramsSameKeysAre) {
    WinInputSynthesizer own;
    for (const char* key : {"f6", "a", "space", "A"}) {
        own.press_key(key);
        own.release_key(key);
    }
    type("f6");
    EXPECT_EQ(wait_for_presses(1), (std::vector<std::string>{"n:f6"}));
    // A last key of the other program shows that nothing of ours arrived in between.
    type("f12");
    EXPECT_EQ(wait_for_presses(2), (std::vector<std::string>{"n:f6", "n:f12"}));
}

// The person's key is named with the person's modifiers: a Shift or AltGr that the program holds (Key Holder) does
// not turn a person's 1 into ! or q into @.
TEST_F(ListenerFixture, ModifiersTheProgramHoldsDoNotChangeAPersonsKey) {
    WinInputSynthesizer own;
    for (const char* held : {"shift_l", "control_l", "alt_l"}) own.press_key(held);
    type("1");
    type("q");
    EXPECT_EQ(wait_for_presses(2), (std::vector<std::string>{"c:1", "c:q"}));
    own.release_all();
}

// Windows removes a hook whose thread keeps a call waiting too long, without a word. Here the callback stalls and
// the hook is taken away meanwhile, as Windows would: the listener must install it again and hear the next key,
// still without the modifiers that the program holds.
TEST_F(ListenerFixture, AHookRemovedWhileTheThreadStalledIsInstalledAgain) {
    listener.start_listening(
        [this](const GlobalKeyEvent& event) {
            if (event.name == "f1") {
                for (HHOOK hook : listener.hook_thread().hooks()) UnhookWindowsHookEx(hook);
                Sleep(2 * WinHookThread::STALL_MS);
            }
            {
                std::lock_guard lock(mutex);
                presses.push_back(describe(event));
            }
            changed.notify_all();
        },
        {});
    WinInputSynthesizer own;
    own.press_key("shift_l");
    type("f1");
    ASSERT_EQ(wait_for_presses(1), (std::vector<std::string>{"n:f1"}));
    type("f2");
    type("1");
    EXPECT_EQ(wait_for_presses(3), (std::vector<std::string>{"n:f1", "n:f2", "c:1"}));
    own.release_all();
}

// A top-level window of this process with the keyboard focus: which key messages reach the focused program.
class FocusedWindow {
public:
    FocusedWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QnFocusedTarget";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"focused", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(hwnd_);
        SetFocus(hwnd_);
    }
    ~FocusedWindow() { DestroyWindow(hwnd_); }
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    // "+vk" and "-vk" of each key message that arrived, until F12's release (the test's last key) or the time out.
    std::vector<std::string> key_messages() {
        std::vector<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                Sleep(5);
                continue;
            }
            const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
            if (down || msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
                seen.push_back((down ? "+" : "-") + std::to_string(msg.wParam));
                if (!down && msg.wParam == VK_F12) break;
            }
            DispatchMessageW(&msg);
        }
        return seen;
    }

private:
    HWND hwnd_ = nullptr;
};

std::string down_vk(int vk) { return "+" + std::to_string(vk); }
std::string up_vk(int vk) { return "-" + std::to_string(vk); }

// The keys that act go to the program alone: their presses, auto-repeats and releases never reach the focused
// program, which gets every other key. A change of the taken keys leaves a key that is down as it was.
TEST_F(ListenerFixture, TakenKeysReachTheListenerButNotTheFocusedProgram) {
    FocusedWindow focused;
    listener.take_keys({"f10", "a"});
    type("f10");
    synthesizer.press_key("f9");
    synthesizer.press_key("a");
    synthesizer.press_key("a");  // auto-repeat
    listener.take_keys({});
    synthesizer.release_key("a");  // down while taken: its release stays with us
    synthesizer.release_key("f9");
    type("A");  // Shift+a is another key text
    type("f12");
    EXPECT_EQ(focused.key_messages(),
              (std::vector<std::string>{down_vk(VK_F9), up_vk(VK_F9), down_vk(VK_SHIFT), down_vk('A'), up_vk('A'),
                                        up_vk(VK_SHIFT), down_vk(VK_F12), up_vk(VK_F12)}));
    EXPECT_EQ(wait_for_presses(6), (std::vector<std::string>{"n:f10", "n:f9", "c:a", "n:shift_l", "c:A", "n:f12"}));
    EXPECT_FALSE(GetAsyncKeyState('A') & 0x8000);
}

TEST_F(ListenerFixture, TheProgramsOwnKeysAreNeverTaken) {
    FocusedWindow focused;
    listener.take_keys({"f10"});
    WinInputSynthesizer own;
    own.press_key("f10");
    own.release_key("f10");
    own.press_key("f12");
    own.release_key("f12");
    EXPECT_EQ(focused.key_messages(),
              (std::vector<std::string>{down_vk(VK_F10), up_vk(VK_F10), down_vk(VK_F12), up_vk(VK_F12)}));
}

LRESULT CALLBACK pass_on(int code, WPARAM wparam, LPARAM lparam) {
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A hook thread whose loop ends without stop() (its queue fails, someone posts it WM_QUIT) says so once;
// a stop says nothing.
TEST(WinHookThreadEnd, LoopEndedFromOutsideIsReportedAndAStopIsNot) {
    auto install = []() -> std::vector<HHOOK> {
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, pass_on, GetModuleHandleW(nullptr), 0);
        if (hook == nullptr) return {};
        return {hook};
    };
    std::mutex mutex;
    std::condition_variable changed;
    int lost = 0;
    auto on_lost = [&](DWORD) {
        std::lock_guard lock(mutex);
        ++lost;
        changed.notify_all();
    };

    WinHookThread thread;
    ASSERT_EQ(thread.start(
                  install, [](const MSG&) {}, on_lost),
              0u);
    thread.stop();
    ASSERT_EQ(thread.start(
                  install, [](const MSG&) {}, on_lost),
              0u);
    ASSERT_TRUE(PostThreadMessageW(thread.thread_id(), WM_QUIT, 0, 0));
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return lost > 0; }));
    }
    thread.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace qn
