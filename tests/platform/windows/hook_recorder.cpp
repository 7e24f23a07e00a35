/*
 * Installs low-level keyboard and mouse hooks on a thread of their own and collects the events
 * that carry the recorder's tag. Windows calls both procedures on the installing thread, where a
 * thread-local pointer leads them to their recorder. They append under the mutex, while a test
 * waits on the condition variable for enough events.
 */
#include "hook_recorder.h"

#include <gtest/gtest.h>

#include "platform/windows/win_keys.h"

namespace qn::test {
namespace {

thread_local HookRecorder* t_recorder = nullptr;

}  // namespace

// With Alt held, a key press arrives as WM_SYSKEYDOWN instead.
bool is_key_down_message(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

HookRecorder::HookRecorder(ULONG_PTR tag) : tag_(tag) {
    auto install = [this]() -> std::vector<HHOOK> {
        t_recorder = this;
        HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, GetModuleHandleW(nullptr), 0);
        HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouse_proc, GetModuleHandleW(nullptr), 0);
        // Both hooks or none: a lone one is removed again below.
        if (keyboard != nullptr && mouse != nullptr) return {keyboard, mouse};
        if (keyboard != nullptr) UnhookWindowsHookEx(keyboard);
        if (mouse != nullptr) UnhookWindowsHookEx(mouse);
        return {};
    };
    if (DWORD error = thread_.start(install, [](const MSG&) {}); error != 0) {
        ADD_FAILURE() << "low-level hooks could not be installed, error " << error;
    }
}

std::vector<HookEvent> HookRecorder::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Counts everything since the last clear(), so events already recorded satisfy it at once;
    // after a timeout the list returned is shorter than `count`.
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
}

void HookRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void HookRecorder::record(const HookEvent& event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    changed_.notify_all();
}

LRESULT CALLBACK HookRecorder::keyboard_proc(int code, WPARAM wparam, LPARAM lparam) {
    const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    if (code == HC_ACTION && t_recorder != nullptr && k.dwExtraInfo == t_recorder->tag_) {
        t_recorder->record(
            {true, static_cast<UINT>(wparam), k.vkCode, k.scanCode, (k.flags & LLKHF_EXTENDED) != 0, k.time});
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK HookRecorder::mouse_proc(int code, WPARAM wparam, LPARAM lparam) {
    const auto& m = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    // Moves are left out of the count: a move, a press and a release record two events.
    if (code == HC_ACTION && t_recorder != nullptr && m.dwExtraInfo == t_recorder->tag_ && wparam != WM_MOUSEMOVE) {
        t_recorder->record({false, static_cast<UINT>(wparam), 0, 0, false, m.time});
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace qn::test
