#include "platform/windows/win_key_listener.h"

#include <algorithm>
#include <string>

#include "platform/platform_error.h"

namespace qn {
namespace {

// Posted by the hook procedure to its own thread: a press waits in presses_.
constexpr UINT WM_QN_KEY = WM_APP + 1;

thread_local WinKeyListener* t_listener = nullptr;

WinKeyListener::RawKey raw_key(WPARAM message, const KBDLLHOOKSTRUCT& k) {
    WinKeyListener::RawKey raw;
    // Down or up comes from the message: under Wine a Unicode key-up lacks LLKHF_UP.
    raw.down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    raw.vk = k.vkCode & 0xFF;
    raw.scan = k.scanCode & 0xFFFF;
    raw.extended = (k.flags & LLKHF_EXTENDED) != 0;
    raw.was_down = (GetAsyncKeyState(static_cast<int>(k.vkCode)) & 0x8000) != 0;
    return raw;
}

// Lower case as the system has it: this layer has no ICU, and key texts are single characters or ASCII names.
std::wstring lower_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return wide;
}

std::uint64_t key_id(const WinKeyListener::RawKey& raw) {
    return (static_cast<std::uint64_t>(raw.vk) << 32) | (static_cast<std::uint64_t>(raw.scan) << 1) |
           (raw.extended ? 1 : 0);
}

bool is_modifier(DWORD vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= VK_LSHIFT && vk <= VK_RMENU);
}

bool is_surrogate_high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_surrogate_low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A VK_PACKET character that the key-text rule does not accept as a character: white space and control
// characters, named like the keys that type them.
const KeyName* name_of_packet_character(char32_t cp) {
    switch (cp) {
        case U' ':
            return find_key_by_name("space");
        case U'\r':
        case U'\n':
            return find_key_by_name("return");
        case U'\t':
            return find_key_by_name("tab");
        case U'\b':
            return find_key_by_name("backspace");
        case 0x1B:
            return find_key_by_name("escape");
        default:
            return nullptr;
    }
}

void set_character(GlobalKeyEvent& event, std::string typed) {
    event.kind = GlobalKeyEvent::Kind::character;
    event.character = std::move(typed);
    event.name.clear();
}

void set_name(GlobalKeyEvent& event, const KeyName& key) {
    event.kind = GlobalKeyEvent::Kind::special;
    event.character.clear();
    event.name = std::string(key.name);
}

}  // namespace

WinKeyListener::WinKeyListener(WinCharLookup lookup) : lookup_(lookup) {}

WinKeyListener::~WinKeyListener() { stop_listening(); }

void WinKeyListener::start_listening(Callback callback, LostCallback on_lost) {
    state_read_ = false;
    DWORD error = thread_.start(
        [this] { return install(); }, [this, cb = std::move(callback)](const MSG& msg) { on_message(msg, cb); },
        [lost = std::move(on_lost)](DWORD loop_error) {
            if (!lost) return;
            try {
                lost("The keyboard hook's thread ended" +
                     (loop_error != 0 ? " (error " + std::to_string(loop_error) + ")" : std::string()) +
                     ". Global start and stop keys no longer work; START and STOPP still do.");
            } catch (...) {
                // No one left to tell.
            }
        });
    if (error != 0) {
        throw PlatformError("Global keys cannot be heard: the keyboard hook was refused (error " +
                            std::to_string(error) + ").");
    }
}

void WinKeyListener::stop_listening() { thread_.stop(); }

void WinKeyListener::take_keys(const std::vector<std::string>& key_texts) {
    std::vector<std::wstring> taken;
    for (const auto& text : key_texts) {
        if (!text.empty()) taken.push_back(lower_wide(text));
    }
    std::lock_guard lock(taken_mutex_);
    taken_ = std::move(taken);
}

bool WinKeyListener::is_taken(const GlobalKeyEvent& event) const {
    const std::string& text = event.kind == GlobalKeyEvent::Kind::character ? event.character : event.name;
    if (text.empty()) return false;
    const std::wstring lower = lower_wide(text);
    std::lock_guard lock(taken_mutex_);
    return std::find(taken_.begin(), taken_.end(), lower) != taken_.end();
}

std::vector<HHOOK> WinKeyListener::install() {
    t_listener = this;
    if (!state_read_) {
        keys_down_.clear();
        keys_taken_.clear();
        presses_.clear();
        pending_high_surrogate_ = 0;
        for (int vk = 0; vk < 256; ++vk) {
            modifiers_down_[vk] = is_modifier(vk) && (GetAsyncKeyState(vk) & 0x8000) != 0;
        }
        state_read_ = true;
    }
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, hook_proc, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) return {};
    return {hook};
}

void WinKeyListener::on_message(const MSG& msg, const Callback& callback) {
    if (msg.message != WM_QN_KEY) return;
    while (!presses_.empty()) {
        GlobalKeyEvent event = std::move(presses_.front());
        presses_.pop_front();
        try {
            callback(event);
        } catch (...) {
            // A failing callback loses this key press, not the listener.
        }
    }
}

LRESULT CALLBACK WinKeyListener::hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_listener != nullptr) {
        const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        // Our own keys cost nothing more than this test: no look-up, no change to the modifier state that names
        // a person's keys, and they are never taken.
        if (!win_is_own_input((k.flags & LLKHF_INJECTED) != 0, k.dwExtraInfo)) {
            GlobalKeyEvent event;
            bool pressed = false;
            bool take = false;
            try {
                take = t_listener->hook_event(raw_key(wparam, k), event, pressed);
                if (pressed) {
                    t_listener->presses_.push_back(std::move(event));
                    PostThreadMessageW(GetCurrentThreadId(), WM_QN_KEY, 0, 0);
                }
            } catch (...) {
                // Out of memory: the key is lost to the program, not to the system.
            }
            if (take) return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool WinKeyListener::hook_event(const RawKey& raw, GlobalKeyEvent& event, bool& pressed) {
    const std::uint64_t id = key_id(raw);
    // A taken key stays taken until its release, whatever the taken keys are by then: its auto-repeat and its
    // release must not reach a program that never saw it go down. Windows did not see it go down either, so the
    // repeats come as first presses and are told by this set alone.
    if (keys_taken_.contains(id)) {
        pressed = false;
        if (!raw.down) {
            keys_taken_.erase(id);
            keys_down_.erase(id);
            track_modifier(raw.vk, false);
        }
        return true;
    }
    pressed = translate(raw, event);
    if (pressed && is_taken(event)) {
        keys_taken_.insert(id);
        return true;
    }
    return false;
}

void WinKeyListener::track_modifier(DWORD vk, bool down) {
    if (is_modifier(vk)) modifiers_down_[vk] = down;
}

// Only the modifiers count for the character: a letter held at the same time must not change it.
void WinKeyListener::keyboard_state(BYTE (&state)[256]) const {
    for (int vk = 0; vk < 256; ++vk) state[vk] = modifiers_down_[vk] ? 0x80 : 0;
    auto either = [&](int generic, int left, int right) {
        if (modifiers_down_[left] || modifiers_down_[right]) state[generic] = 0x80;
    };
    either(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    either(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    either(VK_MENU, VK_LMENU, VK_RMENU);
    if (GetKeyState(VK_CAPITAL) & 0x01) state[VK_CAPITAL] = 0x01;
}

bool WinKeyListener::translate(const RawKey& raw, GlobalKeyEvent& event) {
    std::uint64_t id = key_id(raw);
    if (!raw.down) {
        keys_down_.erase(id);
        track_modifier(raw.vk, false);
        return false;
    }
    bool tracked_down = !keys_down_.insert(id).second;
    // A Unicode packet has no key state of its own; any other key is repeating only if the system agrees.
    if (tracked_down && (raw.was_down || raw.vk == VK_PACKET)) return false;
    track_modifier(raw.vk, true);

    if (raw.vk == VK_PACKET) {
        // SendInput's KEYEVENTF_UNICODE: the character is in the scan code field, one UTF-16 unit per event.
        auto unit = static_cast<wchar_t>(raw.scan);
        if (is_surrogate_high(unit)) {
            pending_high_surrogate_ = unit;
            return false;
        }
        char32_t cp = unit;
        if (is_surrogate_low(unit) && pending_high_surrogate_ != 0) {
            cp = 0x10000 + ((static_cast<char32_t>(pending_high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
        }
        pending_high_surrogate_ = 0;
        std::string typed = utf8_from_code_point(cp);
        if (auto text = character_key_text(typed)) {
            set_character(event, *text);
        } else if (const KeyName* key = name_of_packet_character(cp)) {
            set_name(event, *key);
        } else {
            set_character(event, {});
        }
        return true;
    }

    BYTE state[256];
    keyboard_state(state);
    HKL layout = win_foreground_layout();
    std::string typed = win_typed_text(raw.vk, raw.scan, state, layout, lookup_);
    auto text = character_key_text(typed);
    if (!text && (state[VK_CONTROL] & 0x80) && !(state[VK_MENU] & 0x80)) {
        // Ctrl+letter types a control character; the key itself is the letter. Ctrl with Alt is AltGr: kept.
        state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_RCONTROL] = 0;
        text = character_key_text(win_typed_text(raw.vk, raw.scan, state, layout, lookup_));
    }
    const KeyName* key = win_key_by_event(raw.vk, raw.scan, raw.extended);
    if (text) {
        set_character(event, *text);
    } else if (key != nullptr) {
        set_name(event, *key);
    } else {
        set_character(event, {});  // a dead key or a key without a name: the engine ignores it
    }
    return true;
}

}  // namespace qn
