#pragma once

#include <windows.h>

#include <cstdint>
#include <set>

#include "platform/global_key_listener.h"
#include "platform/windows/win_hook_thread.h"
#include "platform/windows/win_keys.h"

namespace qn {

// Global key presses through a low-level keyboard hook (WH_KEYBOARD_LL) on a thread of its own.
// Windows removes a hook that answers slowly, without a word, so the hook procedure only posts the event to
// the thread's queue; naming the key and calling the callback happen in the message loop after it returns.
// The callback must therefore be quick too: while it runs, the next key waits in the system's hook call.
class WinKeyListener : public GlobalKeyListener {
public:
    explicit WinKeyListener(WinCharLookup lookup = win_default_char_lookup());
    ~WinKeyListener() override;
    WinKeyListener(const WinKeyListener&) = delete;
    WinKeyListener& operator=(const WinKeyListener&) = delete;

    // A second start replaces the callback (and the thread).
    void start_listening(Callback callback, LostCallback on_lost) override;
    void stop_listening() override;

    // One key event as the hook reports it; public for the listener's tests, which feed it events directly.
    struct RawKey {
        bool down = false;
        DWORD vk = 0;
        DWORD scan = 0;
        bool extended = false;
        // The system's key state when the hook ran, before this event: false when the key was up, so that a key
        // whose release went past the hook (on the secure desktop, say) is not taken for auto-repeat for ever.
        bool was_down = true;
    };
    // Turns one event into a key press for the callback, or nothing (a release, an auto-repeat, half of a
    // surrogate pair). Runs on the listener's thread only.
    bool translate(const RawKey& raw, GlobalKeyEvent& event);

private:
    std::vector<HHOOK> install();
    void on_message(const MSG& msg, const Callback& callback);
    static LRESULT CALLBACK hook_proc(int code, WPARAM wparam, LPARAM lparam);
    void track_modifier(DWORD vk, bool down);
    void keyboard_state(BYTE (&state)[256]) const;

    WinCharLookup lookup_;
    WinHookThread thread_;

    // Listener thread only.
    std::set<std::uint64_t> keys_down_;
    bool modifiers_down_[256] = {};
    wchar_t pending_high_surrogate_ = 0;
};

}  // namespace qn
