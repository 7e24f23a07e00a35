#include "platform/windows/win_key_listener.h"

#include <string>

#include "platform/platform_error.h"

namespace qn {
namespace {

// Posted by the hook procedure to its own thread: wParam the hook's message, lParam the packed event.
constexpr UINT WM_QN_KEY = WM_APP + 1;

thread_local WinKeyListener* t_listener = nullptr;

LPARAM pack(const KBDLLHOOKSTRUCT& k) {
    std::uint64_t value = (k.vkCode & 0xFF) | (static_cast<std::uint64_t>(k.scanCode & 0xFFFF) << 8);
    if (k.flags & LLKHF_EXTENDED) value |= 1ull << 24;
    if (GetAsyncKeyState(static_cast<int>(k.vkCode)) & 0x8000) value |= 1ull << 25;
    return static_cast<LPARAM>(value);
}

WinKeyListener::RawKey unpack(WPARAM message, LPARAM packed) {
    auto value = static_cast<std::uint64_t>(packed);
    WinKeyListener::RawKey raw;
    // Down or up comes from the message: under Wine a Unicode key-up lacks LLKHF_UP.
    raw.down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    raw.vk = static_cast<DWORD>(value & 0xFF);
    raw.scan = static_cast<DWORD>((value >> 8) & 0xFFFF);
    raw.extended = (value & (1ull << 24)) != 0;
    raw.was_down = (value & (1ull << 25)) != 0;
    return raw;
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

void WinKeyListener::start_listening(Callback callback) {
    DWORD error = thread_.start([this] { return install(); },
                                [this, cb = std::move(callback)](const MSG& msg) { on_message(msg, cb); });
    if (error != 0) {
        throw PlatformError("Global keys cannot be heard: the keyboard hook was refused (error " +
                            std::to_string(error) + ").");
    }
}

void WinKeyListener::stop_listening() { thread_.stop(); }

std::vector<HHOOK> WinKeyListener::install() {
    t_listener = this;
    keys_down_.clear();
    pending_high_surrogate_ = 0;
    for (int vk = 0; vk < 256; ++vk) modifiers_down_[vk] = is_modifier(vk) && (GetAsyncKeyState(vk) & 0x8000) != 0;
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, hook_proc, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) return {};
    return {hook};
}

void WinKeyListener::on_message(const MSG& msg, const Callback& callback) {
    if (msg.message != WM_QN_KEY) return;
    GlobalKeyEvent event;
    if (!translate(unpack(msg.wParam, msg.lParam), event)) return;
    try {
        callback(event);
    } catch (...) {
        // A failing callback loses this key press, not the listener.
    }
}

LRESULT CALLBACK WinKeyListener::hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_listener != nullptr) {
        const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        // Our own keys cost nothing more than this test: no post, no look-up, and no change to the modifier state
        // that names a person's keys.
        if (!win_is_own_input((k.flags & LLKHF_INJECTED) != 0, k.dwExtraInfo)) {
            PostThreadMessageW(GetCurrentThreadId(), WM_QN_KEY, wparam, pack(k));
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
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
