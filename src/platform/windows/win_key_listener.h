#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/global_key_listener.h"
#include "platform/windows/win_hook_thread.h"
#include "platform/windows/win_keys.h"

namespace qn {

// Global key presses through a low-level keyboard hook (WH_KEYBOARD_LL) on a thread of its own.
// Windows removes a hook that answers slowly, without a word, so the hook procedure does only what must be decided
// before it returns: the key's name, which tells whether the press is one of the taken keys that no other program
// may see. The callback runs in the message loop after the hook has returned. It must be quick too: while it runs,
// the next key waits in the system's hook call (and a long wait makes the thread install its hook again).
class WinKeyListener : public GlobalKeyListener {
public:
    explicit WinKeyListener(WinCharLookup lookup = win_default_char_lookup());
    ~WinKeyListener() override;
    WinKeyListener(const WinKeyListener&) = delete;
    WinKeyListener& operator=(const WinKeyListener&) = delete;

    // A second start replaces the callback (and the thread).
    void start_listening(Callback callback, LostCallback on_lost) override;
    void stop_listening() override;
    void take_keys(const std::vector<std::string>& key_texts) override;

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
    // What the hook does with one event of a person (or of another program): true when it keeps it from every
    // other program. `event` is set, and true returned in `pressed`, for a new press. Listener's thread only.
    bool hook_event(const RawKey& raw, GlobalKeyEvent& event, bool& pressed);

    // The hook thread; tests take its hook away as Windows does after a time-out.
    const WinHookThread& hook_thread() const { return thread_; }

private:
    std::vector<HHOOK> install();
    void on_message(const MSG& msg, const Callback& callback);
    static LRESULT CALLBACK hook_proc(int code, WPARAM wparam, LPARAM lparam);
    void track_modifier(DWORD vk, bool down);
    void keyboard_state(BYTE (&state)[256]) const;
    bool is_taken(const GlobalKeyEvent& event) const;

    WinCharLookup lookup_;
    WinHookThread thread_;
    // Set by the UI thread, read by the hook.
    mutable std::mutex taken_mutex_;
    std::vector<std::wstring> taken_;
    // False until the thread has read the modifiers that are down at its start; a hook installed again keeps what
    // the listener has tracked since, which holds only a person's keys, not the modifiers the program holds.
    std::atomic<bool> state_read_ = false;

    // Listener thread only.
    std::set<std::uint64_t> keys_down_;
    std::set<std::uint64_t> keys_taken_;  // down now, and their presses were kept from other programs
    bool modifiers_down_[256] = {};
    wchar_t pending_high_surrogate_ = 0;
    std::deque<GlobalKeyEvent> presses_;  // named by the hook, for the loop's callback
};

}  // namespace qn
