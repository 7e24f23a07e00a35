// The window's side of the own-input rule: a click of ours that lands on one of the program's windows is told
// apart from another program's injected click by the message's extra info.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "hook_recorder.h"
#include "platform/windows/win_input_synthesizer.h"
#include "platform/windows/win_own_input_filter.h"

namespace qn {
namespace {

using namespace std::chrono_literals;

TEST(WinOwnInput, OnlyInjectedInputWithOurTagIsOurs) {
    EXPECT_TRUE(win_is_own_input(true, WIN_INJECTED_TAG));
    EXPECT_FALSE(win_is_own_input(false, WIN_INJECTED_TAG)) << "a device that happens to report our value";
    EXPECT_FALSE(win_is_own_input(true, test::OTHER_PROGRAMS_TAG));
    EXPECT_FALSE(win_is_own_input(true, 0));
}

// A plain top-level window under the pointer, whose button messages the test takes from the queue itself.
class ClickWindow {
public:
    ClickWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QnOwnInputTarget";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"target", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(hwnd_);
        SetCursorPos(200, 200);
    }
    ~ClickWindow() { DestroyWindow(hwnd_); }
    ClickWindow(const ClickWindow&) = delete;
    ClickWindow& operator=(const ClickWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

    // The filter's answer for each left-button press that reaches the window, until `count` or the time is out.
    std::vector<bool> own_presses(OwnInputFilter& filter, std::size_t count) {
        std::vector<bool> own;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (own.size() < count && std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                Sleep(5);
                continue;
            }
            // As the toolkit's dispatcher does: the filter sees the message right after it was taken.
            if (msg.message == WM_LBUTTONDOWN) own.push_back(filter.is_own("windows_generic_MSG", &msg));
            DispatchMessageW(&msg);
        }
        return own;
    }

private:
    HWND hwnd_ = nullptr;
};

TEST(WinOwnInputFilterTest, TellsOurClickOnTheWindowFromAnotherProgramsClick) {
    ClickWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    test::HookRecorder seen;  // our clicks reach the system
    WinInputSynthesizer own;
    WinInputSynthesizer other{SendInput, test::OTHER_PROGRAMS_TAG};
    own.click_button(MouseButton::left, 1);
    other.click_button(MouseButton::left, 1);
    own.click_button(MouseButton::left, 1);
    ASSERT_EQ(seen.wait_for(4).size(), 4u) << "our two clicks did not reach the low-level hook";

    WinOwnInputFilter filter;
    EXPECT_EQ(window.own_presses(filter, 3), (std::vector<bool>{true, false, true}));
}

TEST(WinOwnInputFilterTest, OnlyWindowsMessagesAreLookedAt) {
    WinOwnInputFilter filter;
    MSG msg{};
    msg.message = WM_LBUTTONDOWN;
    EXPECT_FALSE(filter.is_own("xcb_generic_event_t", &msg));
    EXPECT_FALSE(filter.is_own("windows_generic_MSG", nullptr));
}

}  // namespace
}  // namespace qn
