#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/windows/win_hook_thread.h"
#include "platform/windows/win_keys.h"

namespace qn::test {

// One event that reached a low-level hook.
struct HookEvent {
    bool keyboard = true;
    UINT message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_LBUTTONDOWN ...
    DWORD vk = 0;
    DWORD scan = 0;
    bool extended = false;
    DWORD time = 0;  // the event's time stamp, in ms
};

// Low-level keyboard and mouse hooks on a thread of their own that record the injected events tagged `tag`
// (ours: WIN_INJECTED_TAG), as the system delivers them to every hook.
class HookRecorder {
public:
    explicit HookRecorder(ULONG_PTR tag = WIN_INJECTED_TAG);  // ADD_FAILURE when a hook cannot be installed

    // Waits until `count` events have been recorded (or the time is out) and returns what was recorded.
    std::vector<HookEvent> wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void clear();

private:
    static LRESULT CALLBACK keyboard_proc(int code, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK mouse_proc(int code, WPARAM wparam, LPARAM lparam);
    void record(const HookEvent& event);

    ULONG_PTR tag_;
    WinHookThread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HookEvent> events_;
};

bool is_key_down_message(UINT message);

// The tag of another program's injected input, in tests.
inline constexpr ULONG_PTR OTHER_PROGRAMS_TAG = 0x0BADF00D;

}  // namespace qn::test
