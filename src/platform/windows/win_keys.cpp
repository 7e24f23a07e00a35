/*
 * Translates between Windows key events, the key-name table and the text a key types. Hook events
 * go one way, from virtual key, scan code and extended flag to a table entry; strokes for sending
 * go the other way, with win_stroke_for_key building on win_stroke_for_vk. win_typed_text works
 * apart from the table, on the caller's modifier array, layout and lookup mode. Nothing is kept
 * between calls but the default lookup mode, settled once per process.
 */
#include "platform/windows/win_keys.h"

namespace qn {
namespace {

constexpr WORD SCAN_RIGHT_SHIFT = 0x36;
// MapVirtualKeyEx with MAPVK_VK_TO_CHAR marks a dead key in the top bit.
constexpr UINT DEAD_KEY_BIT = 0x80000000u;
// ToUnicodeEx flag: do not change the keyboard state (dead keys) — honoured from Windows 10 1607.
constexpr UINT TO_UNICODE_KEEP_STATE = 0x4;

std::string utf8_from_utf16(const wchar_t* text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        char32_t cp = static_cast<char16_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
            char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
                // surrogate without its partner skips this and is passed on as it is.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        out += utf8_from_code_point(cp);
    }
    return out;
}

// The exact pair comes first because two keys can share a virtual key: both Enter keys are
// VK_RETURN, and only the keypad's is extended. With no exact match the flag is ignored, and the
// result may still be null.
const KeyName* find_by_vk_and_flag(int vk, bool extended) {
    for (const auto& key : key_name_table()) {
        if (key.vk == vk && key.extended == extended) return &key;
    }
    return find_key_by_vk(vk);
}

bool is_down(const BYTE (&state)[256], int vk) { return (state[vk] & 0x80) != 0; }

}  // namespace

const KeyName* win_key_by_event(DWORD vk, DWORD scan, bool extended) {
    switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            // Programs may send the generic VK_SHIFT through SendInput; the scan code still tells the side.
            if (scan != 0) return find_key_by_name(scan == SCAN_RIGHT_SHIFT ? "shift_r" : "shift_l");
            // Reached only without a scan code, so a bare VK_SHIFT counts as the left key.
            return find_key_by_name(vk == VK_RSHIFT ? "shift_r" : "shift_l");
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            return find_key_by_name(extended || vk == VK_RCONTROL ? "control_r" : "control_l");
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            return find_key_by_name(extended || vk == VK_RMENU ? "alt_r" : "alt_l");
        default:
            return find_by_vk_and_flag(static_cast<int>(vk), extended);
    }
}

WinKeyStroke win_stroke_for_key(const KeyName& key, HKL layout) {
    WinKeyStroke stroke = win_stroke_for_vk(key.vk, layout);
    // The lookup by virtual key alone cannot tell keys that share one, so the flag of the entry
    // the caller chose wins.
    stroke.extended = key.extended;
    return stroke;
}

WinKeyStroke win_stroke_for_vk(int vk, HKL layout) {
    WinKeyStroke stroke;
    stroke.vk = static_cast<WORD>(vk);
    UINT scan = MapVirtualKeyExW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC_EX, layout);
    if (scan == 0) scan = MapVirtualKeyExW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC, layout);
    stroke.scan = static_cast<WORD>(scan & 0xFF);
    const KeyName* key = find_key_by_vk(vk);
    // The high byte holds the scan code's prefix: 0xE01D becomes scan 0x1D, extended. The table
    // steps in where the layout reports no prefix.
    stroke.extended = (scan & 0xFF00) == 0xE000 || (key != nullptr && key->extended);
    return stroke;
}

HKL win_foreground_layout() {
    HWND foreground = GetForegroundWindow();
    // Without a foreground window the thread is 0, which asks for the calling thread's own layout.
    DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    return GetKeyboardLayout(thread);
}

WinCharLookup win_default_char_lookup() {
    // GetVersionEx lies to programs without a manifest; RtlGetVersion does not.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    static const WinCharLookup lookup = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        auto get_version =
            ntdll != nullptr
                ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                : nullptr;
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        // An unknown version gets the lookup that cannot disturb a pending dead key.
        if (get_version == nullptr || get_version(&info) != 0) return WinCharLookup::map_virtual_key;
        bool keeps_dead_keys = info.dwMajorVersion > 10 || (info.dwMajorVersion == 10 && info.dwBuildNumber >= 14393);
        return keeps_dead_keys ? WinCharLookup::to_unicode : WinCharLookup::map_virtual_key;
    }();
    return lookup;
}

std::string win_typed_text(UINT vk, UINT scan, const BYTE (&state)[256], HKL layout, WinCharLookup lookup) {
    if (lookup == WinCharLookup::map_virtual_key) {
        UINT ch = MapVirtualKeyExW(vk, MAPVK_VK_TO_CHAR, layout);
        if (ch == 0 || (ch & DEAD_KEY_BIT) != 0) return {};
        auto cp = static_cast<char32_t>(ch & 0xFFFF);
        if (cp >= U'A' && cp <= U'Z') {
            // Shift and Caps Lock cancel each other out, so both together give a small letter. Bit
            // 0x80 means held, bit 0x01 means toggled on.
            bool upper = is_down(state, VK_SHIFT) != ((state[VK_CAPITAL] & 0x01) != 0);
            if (!upper) cp += U'a' - U'A';
        }
        return utf8_from_code_point(cp);
    }
    wchar_t buffer[8];
    int count = ToUnicodeEx(vk, scan, state, buffer, 8, TO_UNICODE_KEEP_STATE, layout);
    if (count < 0) return {};  // a dead key types nothing by itself
    return utf8_from_utf16(buffer, count);
}

}  // namespace qn
