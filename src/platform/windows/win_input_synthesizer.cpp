#include "platform/windows/win_input_synthesizer.h"

#include <algorithm>
#include <optional>

#include "platform/platform_error.h"

namespace qn {
namespace {

INPUT key_input(const WinKeyStroke& stroke, bool down, ULONG_PTR tag) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = stroke.unicode ? 0 : stroke.vk;
    input.ki.wScan = stroke.scan;
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (stroke.unicode ? KEYEVENTF_UNICODE : 0) |
                       (stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.dwExtraInfo = tag;
    return input;
}

INPUT mouse_input(MouseButton button, bool down, ULONG_PTR tag) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    switch (win_physical_button(button, GetSystemMetrics(SM_SWAPBUTTON) != 0)) {
        case MouseButton::left:
            input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
            break;
        case MouseButton::right:
            input.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
            break;
        case MouseButton::middle:
            input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
            break;
    }
    input.mi.dwExtraInfo = tag;
    return input;
}

// The release that undoes `input`, if it is a press.
std::optional<INPUT> release_of(const INPUT& input) {
    INPUT release = input;
    if (input.type == INPUT_KEYBOARD) {
        if (input.ki.dwFlags & KEYEVENTF_KEYUP) return std::nullopt;
        release.ki.dwFlags |= KEYEVENTF_KEYUP;
        return release;
    }
    switch (input.mi.dwFlags) {
        case MOUSEEVENTF_LEFTDOWN:
            release.mi.dwFlags = MOUSEEVENTF_LEFTUP;
            return release;
        case MOUSEEVENTF_RIGHTDOWN:
            release.mi.dwFlags = MOUSEEVENTF_RIGHTUP;
            return release;
        case MOUSEEVENTF_MIDDLEDOWN:
            release.mi.dwFlags = MOUSEEVENTF_MIDDLEUP;
            return release;
        default:
            return std::nullopt;
    }
}

bool same_release(const INPUT& a, const INPUT& b) {
    if (a.type != b.type) return false;
    if (a.type == INPUT_MOUSE) return a.mi.dwFlags == b.mi.dwFlags;
    return a.ki.wVk == b.ki.wVk && a.ki.wScan == b.ki.wScan && a.ki.dwFlags == b.ki.dwFlags;
}

}  // namespace

// Sends all inputs or throws. Of a batch that went through only in part, the presses still down are taken
// back, so a failure leaves nothing held.
void WinInputSynthesizer::send(std::vector<INPUT> inputs) {
    if (inputs.empty()) return;
    UINT sent = send_input_(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent == inputs.size()) return;
    DWORD error = GetLastError();
    std::vector<INPUT> undo;  // releases of the presses that went through and are still down
    for (UINT i = 0; i < sent; ++i) {
        auto release = release_of(inputs[i]);
        const INPUT& key = release ? *release : inputs[i];
        std::erase_if(undo, [&](const INPUT& u) { return same_release(u, key); });
        if (release) undo.push_back(*release);
    }
    std::reverse(undo.begin(), undo.end());
    if (!undo.empty()) send_input_(static_cast<UINT>(undo.size()), undo.data(), sizeof(INPUT));
    throw InputError("SendInput sent " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
                     " input events (error " + std::to_string(error) +
                     "); another program may block input, or run with higher rights.");
}

namespace {

WinKeyStroke modifier(int vk, HKL layout) { return win_stroke_for_vk(vk, layout); }

// What `vk` types in `layout` with Shift and AltGr as given and Caps Lock on.
std::string typed_with_caps_lock(int vk, bool shift, bool alt_gr, HKL layout) {
    BYTE state[256] = {};
    if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if (alt_gr) state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_MENU] = state[VK_LMENU] = 0x80;
    state[VK_CAPITAL] = 0x01;
    auto scan = MapVirtualKeyExW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC, layout);
    return win_typed_text(static_cast<UINT>(vk), scan, state, layout, win_default_char_lookup());
}

// The layout's key for `unit` plus the modifiers it needs, where Shift and Ctrl+Alt (AltGr) are enough and the
// key is not a dead key (which would type nothing until the next key). VkKeyScanEx answers for Caps Lock off; with
// it on, a key that Caps Lock turns to the other case gets the other Shift state, so "a" stays a and "A" stays A.
bool layout_strokes(wchar_t unit, HKL layout, bool caps_lock, std::vector<WinKeyStroke>& strokes) {
    SHORT scan = VkKeyScanExW(unit, layout);
    if (scan == -1) return false;
    int vk = scan & 0xFF;
    int shift_state = (scan >> 8) & 0xFF;
    bool shift = shift_state & 1;
    bool ctrl = shift_state & 2;
    bool alt = shift_state & 4;
    if ((shift_state & ~7) != 0 || ctrl != alt) return false;  // Ctrl alone types control characters; Kana etc.
    if (MapVirtualKeyExW(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR, layout) & 0x80000000u) return false;
    if (caps_lock) {
        const std::string wanted = utf8_from_code_point(unit);
        if (typed_with_caps_lock(vk, shift, ctrl, layout) != wanted) {
            if (typed_with_caps_lock(vk, !shift, ctrl, layout) != wanted) return false;
            shift = !shift;
        }
    }
    if (ctrl) {
        strokes.push_back(modifier(VK_LCONTROL, layout));
        strokes.push_back(modifier(VK_LMENU, layout));
    }
    if (shift) strokes.push_back(modifier(VK_LSHIFT, layout));
    strokes.push_back(win_stroke_for_vk(vk, layout));
    return true;
}

std::string vk_id(int vk) { return "#vk" + std::to_string(vk); }

}  // namespace

MouseButton win_physical_button(MouseButton button, bool swapped) {
    if (!swapped || button == MouseButton::middle) return button;
    return button == MouseButton::left ? MouseButton::right : MouseButton::left;
}

bool win_caps_lock_on() { return (GetKeyState(VK_CAPITAL) & 0x01) != 0; }

std::vector<WinKeyStroke> WinInputSynthesizer::strokes_for_text(std::string_view key_text, HKL layout, bool caps_lock) {
    if (const KeyName* key = find_key_by_name(key_text)) return {win_stroke_for_key(*key, layout)};
    auto cp = utf8_first_code_point(key_text);
    if (!cp || utf8_length(key_text) != 1 || utf8_from_code_point(*cp) != key_text || *cp > 0x10FFFF) {
        throw InputError("Unknown key: \"" + std::string(key_text) + "\"");
    }
    std::vector<WinKeyStroke> strokes;
    if (*cp <= 0xFFFF && layout_strokes(static_cast<wchar_t>(*cp), layout, caps_lock, strokes)) return strokes;
    auto unicode = [](char32_t unit) { return WinKeyStroke{0, static_cast<WORD>(unit), false, true}; };
    if (*cp >= 0x10000) {
        char32_t v = *cp - 0x10000;
        return {unicode(0xD800 + (v >> 10)), unicode(0xDC00 + (v & 0x3FF))};
    }
    return {unicode(*cp)};
}

namespace {

// Every synthesizer alive, for the release at a crash.
std::mutex g_live_mutex;
std::vector<WinInputSynthesizer*> g_live;

}  // namespace

WinInputSynthesizer::WinInputSynthesizer(SendInputFn send_input, ULONG_PTR tag, StrokesFn strokes,
                                         std::shared_ptr<HeldInput> record)
    : send_input_(send_input),
      tag_(tag),
      strokes_(strokes),
      record_(record ? std::move(record) : std::make_shared<HeldInput>()) {
    record_->set_backend(HeldInput::Backend::windows);
    std::lock_guard lock(g_live_mutex);
    g_live.push_back(this);
}

WinInputSynthesizer::~WinInputSynthesizer() {
    {
        std::lock_guard lock(g_live_mutex);
        std::erase(g_live, this);
    }
    release_all();
}

void win_release_held_input_for_exit() noexcept {
    std::unique_lock lock(g_live_mutex, std::defer_lock);
    for (int attempt = 0; attempt < 50 && !lock.try_lock(); ++attempt) Sleep(10);
    for (WinInputSynthesizer* synthesizer : g_live) synthesizer->close_and_release_all();
}

void WinInputSynthesizer::click_button(MouseButton button, int count) {
    if (count <= 0) return;
    std::vector<INPUT> inputs;
    for (int i = 0; i < count; ++i) {
        inputs.push_back(mouse_input(button, true, tag_));
        inputs.push_back(mouse_input(button, false, tag_));
    }
    std::lock_guard lock(mutex_);
    refuse_if_closed();
    send(std::move(inputs));
    held_buttons_.erase(button);  // the click's release let go of a held button too
    record_->set_button(button, false);
}

void WinInputSynthesizer::press_button(MouseButton button) {
    std::lock_guard lock(mutex_);
    refuse_if_closed();
    // A second down without an up between would leave the system counting one press more than it ever sees
    // released; a renewed hold keeps the button down as it is.
    if (held_buttons_.contains(button)) return;
    record_->set_button(button, true);  // noted before it goes out: a kill in between leaves it covered
    try {
        send({mouse_input(button, true, tag_)});
    } catch (...) {
        record_->set_button(button, false);
        throw;
    }
    held_buttons_.insert(button);
}

void WinInputSynthesizer::release_button(MouseButton button) {
    std::lock_guard lock(mutex_);
    send({mouse_input(button, false, tag_)});
    held_buttons_.erase(button);
    record_->set_button(button, false);
}

void WinInputSynthesizer::press_key(std::string_view key_text) {
    auto strokes = strokes_(key_text, win_foreground_layout(), win_caps_lock_on());
    std::lock_guard lock(mutex_);
    press(std::string(key_text), strokes);
}

void WinInputSynthesizer::release_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    // What was pressed goes up as it was pressed, whatever the layout or Caps Lock say by now.
    if (release_held(std::string(key_text))) return;
    auto strokes = strokes_(key_text, win_foreground_layout(), win_caps_lock_on());
    release_unheld(strokes);
}

void WinInputSynthesizer::press_vk(int vk) {
    if (vk <= 0 || vk >= 0xFF) throw InputError("Invalid virtual-key code " + std::to_string(vk));
    auto stroke = win_stroke_for_vk(vk, win_foreground_layout());
    std::lock_guard lock(mutex_);
    press(vk_id(vk), {stroke});
}

void WinInputSynthesizer::release_vk(int vk) {
    if (vk <= 0 || vk >= 0xFF) throw InputError("Invalid virtual-key code " + std::to_string(vk));
    std::lock_guard lock(mutex_);
    if (release_held(vk_id(vk))) return;
    release_unheld({win_stroke_for_vk(vk, win_foreground_layout())});
}

void WinInputSynthesizer::refuse_if_closed() const {
    if (closed_) throw InputError("The program is ending: no more input is sent.");
}

void WinInputSynthesizer::press(const std::string& id, const std::vector<WinKeyStroke>& strokes) {
    refuse_if_closed();
    std::vector<INPUT> inputs;
    for (const auto& s : strokes) {
        inputs.push_back(key_input(s, true, tag_));
        if (auto code = win_held_code(s)) record_->set_key(*code, true);
    }
    try {
        send(std::move(inputs));
    } catch (...) {
        // Nothing of it is down (send takes back a part that went out); what was held before still is.
        for (const auto& s : strokes) {
            auto code = win_held_code(s);
            if (code && !stroke_holders_.contains(s)) record_->set_key(*code, false);
        }
        throw;
    }
    auto held = std::find_if(held_keys_.begin(), held_keys_.end(), [&](const auto& h) { return h.id == id; });
    if (held == held_keys_.end()) held = held_keys_.insert(held_keys_.end(), {id, {}});
    // Pressed again while held: still one holder, but the layout may have changed since the first press and sent
    // other keys this time. Every stroke that went down is kept, so the release lets go of each one.
    for (const auto& s : strokes) {
        if (std::find(held->strokes.begin(), held->strokes.end(), s) != held->strokes.end()) continue;
        held->strokes.push_back(s);
        ++stroke_holders_[s];
    }
}

bool WinInputSynthesizer::release_held(const std::string& id) {
    auto held = std::find_if(held_keys_.begin(), held_keys_.end(), [&](const auto& h) { return h.id == id; });
    if (held == held_keys_.end()) return false;
    std::vector<WinKeyStroke> pressed = std::move(held->strokes);
    held_keys_.erase(held);
    std::vector<INPUT> inputs;
    std::vector<WinKeyStroke> released;
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        if (--stroke_holders_[*it] > 0) continue;
        stroke_holders_.erase(*it);
        inputs.push_back(key_input(*it, false, tag_));
        released.push_back(*it);
    }
    send(std::move(inputs));
    for (const auto& s : released) {
        auto code = win_held_code(s);
        // Another held stroke may go by the same virtual key (one key pressed under two layouts).
        const bool still = std::any_of(stroke_holders_.begin(), stroke_holders_.end(),
                                       [&](const auto& holder) { return win_held_code(holder.first) == code; });
        if (code && !still) record_->set_key(*code, false);
    }
    return true;
}

// Not pressed by us: let go of the key itself, but of no modifier that a held key of ours needs.
void WinInputSynthesizer::release_unheld(const std::vector<WinKeyStroke>& strokes) {
    if (stroke_holders_.contains(strokes.back())) return;
    send({key_input(strokes.back(), false, tag_)});
}

void WinInputSynthesizer::release_all() {
    std::lock_guard lock(mutex_);
    release_all_locked();
}

void WinInputSynthesizer::close_and_release_all() noexcept {
    // The thread that crashed may hold the lock (inside SendInput, say) and will never let go of it: after a
    // while the releases go out without it. Sending twice does no harm; a key left down does.
    std::unique_lock lock(mutex_, std::defer_lock);
    for (int attempt = 0; attempt < 50 && !lock.try_lock(); ++attempt) Sleep(10);
    closed_ = true;
    release_all_locked();
}

void WinInputSynthesizer::release_all_locked() noexcept {
    while (!held_keys_.empty()) {
        try {
            release_held(held_keys_.back().id);
        } catch (const InputError&) {
            // Nothing more can be done for this key; the others still get their release.
        }
    }
    for (MouseButton button : held_buttons_) {
        INPUT input = mouse_input(button, false, tag_);
        if (send_input_(1, &input, sizeof(INPUT)) == 1) record_->set_button(button, false);
    }
    held_buttons_.clear();
}

std::optional<std::uint32_t> win_held_code(const WinKeyStroke& stroke) {
    if (stroke.unicode || stroke.vk == 0) return std::nullopt;
    return static_cast<std::uint32_t>(stroke.vk & 0xFF) | (stroke.extended ? 0x100u : 0u);
}

void win_release_left_over(const HeldInput& record) {
    std::vector<INPUT> inputs;
    for (std::uint32_t code = 0; code < 0x200; ++code) {
        if (!record.key_down(code)) continue;
        // By the virtual key, which is what Windows keeps down; the scan code as the layout of now has it.
        WinKeyStroke stroke = win_stroke_for_vk(static_cast<int>(code & 0xFF), win_foreground_layout());
        stroke.extended = (code & 0x100) != 0;
        inputs.push_back(key_input(stroke, false, WIN_INJECTED_TAG));
    }
    // Logical buttons, turned into physical ones by the swap setting, as the synthesizer does.
    for (MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
        if (record.button_down(button)) inputs.push_back(mouse_input(button, false, WIN_INJECTED_TAG));
    }
    if (!inputs.empty()) SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace qn
