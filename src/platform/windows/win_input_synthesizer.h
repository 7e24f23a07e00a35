#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/held_input.h"
#include "platform/input_synthesizer.h"
#include "platform/windows/win_keys.h"

namespace qn {

// Mouse and keyboard input through SendInput, tagged with WIN_INJECTED_TAG. Keeps one record of what it holds down:
// for every key text the strokes it actually sent (a press repeated under another layout adds the strokes of that
// layout), and every button. Releases go by that record, never by the layout of the moment, and all of it is
// released when the synthesizer is destroyed.
class WinInputSynthesizer : public InputSynthesizer {
public:
    using SendInputFn = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);
    // The strokes for a key text in a layout with Caps Lock on or off; throws InputError for an unknown text.
    using StrokesFn = std::vector<WinKeyStroke> (*)(std::string_view key_text, HKL layout, bool caps_lock);
    // `send_input` is SendInput itself except in tests that make it fail; `tag` is WIN_INJECTED_TAG except in
    // tests that play another program's injected input; `strokes` is strokes_for_text except in tests that
    // change the layout under a held key.
    // `record` is where it notes what it holds for a guardian process; a private one when null.
    explicit WinInputSynthesizer(SendInputFn send_input = SendInput, ULONG_PTR tag = WIN_INJECTED_TAG,
                                 StrokesFn strokes = strokes_for_text, std::shared_ptr<HeldInput> record = nullptr);
    ~WinInputSynthesizer() override;
    WinInputSynthesizer(const WinInputSynthesizer&) = delete;
    WinInputSynthesizer& operator=(const WinInputSynthesizer&) = delete;

    void click_button(MouseButton button, int count) override;
    // A button already held stays down as it is: no second down.
    void press_button(MouseButton button) override;
    void release_button(MouseButton button) override;
    void press_key(std::string_view key_text) override;
    void release_key(std::string_view key_text) override;
    void press_vk(int vk) override;
    void release_vk(int vk) override;

    // Releases every key and button this synthesizer holds, keys in the reverse order of their presses.
    void release_all();
    // For a program that is ending (a crash, Ctrl+C): releases everything and sends no more input afterwards, so a
    // thread that is still running presses nothing again. Does not wait long for a thread that holds the lock.
    void close_and_release_all() noexcept;

    // The strokes that type `key_text`, modifiers first: a table name with its scan code, a character by the
    // layout's key plus Shift or Ctrl+Alt where that types it (with Caps Lock taken into account), else a Unicode
    // event. Throws InputError.
    static std::vector<WinKeyStroke> strokes_for_text(std::string_view key_text, HKL layout, bool caps_lock = false);

private:
    struct HeldKey {
        std::string id;                     // the key text, or "#vk" and the code
        std::vector<WinKeyStroke> strokes;  // every stroke sent for it, in the order first sent
    };

    void refuse_if_closed() const;
    void press(const std::string& id, const std::vector<WinKeyStroke>& strokes);
    // Releases the strokes held for `id`; false when it holds none.
    bool release_held(const std::string& id);
    void release_unheld(const std::vector<WinKeyStroke>& strokes);
    void release_all_locked() noexcept;
    void send(std::vector<INPUT> inputs);

    SendInputFn send_input_;
    ULONG_PTR tag_;
    StrokesFn strokes_;
    std::shared_ptr<HeldInput> record_;
    std::mutex mutex_;
    // Held keys in the order they were first pressed.
    std::vector<HeldKey> held_keys_;
    // How many held keys each stroke serves: a Shift pressed for "A" stays down while "shift_l" is held too.
    std::map<WinKeyStroke, int> stroke_holders_;
    std::set<MouseButton> held_buttons_;
    bool closed_ = false;
};

// For a process that is ending by a crash or a console's Ctrl+C: every synthesizer alive releases what it holds and
// sends nothing more. Any thread; does not wait long for a lock that a crashed thread may hold.
void win_release_held_input_for_exit() noexcept;

// A key's code in HeldInput: its virtual-key code (what Windows keeps down), with 0x100 for an extended key; none
// for a Unicode stroke, which no key state keeps down.
std::optional<std::uint32_t> win_held_code(const WinKeyStroke& stroke);
// Lets go of what `record` holds, by virtual key and button, tagged as the program's own input: the guardian's
// release after the program is gone.
void win_release_left_over(const HeldInput& record);

// Whether Caps Lock is on now.
bool win_caps_lock_on();

// The button that SendInput must press for a logical button when the user has swapped left and right.
MouseButton win_physical_button(MouseButton button, bool swapped);

}  // namespace qn
