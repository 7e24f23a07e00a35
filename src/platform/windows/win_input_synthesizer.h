#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/input_synthesizer.h"
#include "platform/windows/win_keys.h"

namespace qn {

// Mouse and keyboard input through SendInput, tagged with WIN_INJECTED_TAG. Keeps track of every key and button
// it holds down and releases them all when destroyed.
class WinInputSynthesizer : public InputSynthesizer {
public:
    using SendInputFn = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);
    // `send_input` is SendInput itself except in tests that make it fail; `tag` is WIN_INJECTED_TAG except in
    // tests that play another program's injected input.
    explicit WinInputSynthesizer(SendInputFn send_input = SendInput, ULONG_PTR tag = WIN_INJECTED_TAG)
        : send_input_(send_input), tag_(tag) {}
    ~WinInputSynthesizer() override;
    WinInputSynthesizer(const WinInputSynthesizer&) = delete;
    WinInputSynthesizer& operator=(const WinInputSynthesizer&) = delete;

    void click_button(MouseButton button, int count) override;
    void press_button(MouseButton button) override;
    void release_button(MouseButton button) override;
    void press_key(std::string_view key_text) override;
    void release_key(std::string_view key_text) override;
    void press_vk(int vk) override;
    void release_vk(int vk) override;

    // Releases every key and button this synthesizer holds, keys in the reverse order of their presses.
    void release_all();

    // The strokes that type `key_text`, modifiers first: a table name with its scan code, a character by the
    // layout's key plus Shift or Ctrl+Alt where that types it, else a Unicode event. Throws InputError.
    static std::vector<WinKeyStroke> strokes_for_text(std::string_view key_text, HKL layout);

private:
    void press(const std::string& id, const std::vector<WinKeyStroke>& strokes);
    void release(const std::string& id, const std::vector<WinKeyStroke>& strokes);
    void release_all_locked() noexcept;
    void send(std::vector<INPUT> inputs);

    SendInputFn send_input_;
    ULONG_PTR tag_;
    std::mutex mutex_;
    // Held keys by key text (virtual keys as "#vk"), in the order they were pressed, with the strokes pressed.
    std::vector<std::pair<std::string, std::vector<WinKeyStroke>>> held_keys_;
    // How many held keys each stroke serves: a Shift pressed for "A" stays down while "shift_l" is held too.
    std::map<WinKeyStroke, int> stroke_holders_;
    std::set<MouseButton> held_buttons_;
};

// The button that SendInput must press for a logical button when the user has swapped left and right.
MouseButton win_physical_button(MouseButton button, bool swapped);

}  // namespace qn
