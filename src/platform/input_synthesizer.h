#pragma once

#include <string_view>

#include "platform/input_permission.h"
#include "platform/mouse_button.h"
#include "platform/platform_error.h"

namespace qn {

// Synthetic mouse and keyboard input. Every call throws InputError when the action could not be sent.
// Calls may come from the worker thread and the UI thread, never at the same time (the engine's lock orders them).
class InputSynthesizer {
public:
    virtual ~InputSynthesizer() = default;

    // False for a stand-in on a desktop that lets no program send input: every call would throw.
    virtual bool sends_input() const { return true; }
    // Where the desktop asks the person first: every input call throws InputError until it is granted.
    virtual InputPermission* permission() { return nullptr; }

    virtual void click_button(MouseButton button, int count) = 0;
    virtual void press_button(MouseButton button) = 0;
    virtual void release_button(MouseButton button) = 0;
    // A key text: one character as typed, or a key name of the shared key-name table ("f6", "shift_l", "space").
    virtual void press_key(std::string_view key_text) = 0;
    virtual void release_key(std::string_view key_text) = 0;
    // Press and release at once, in one message to the system where the platform allows it: the key clicker's
    // step, so that every listener on the system wakes once per tap and not twice. Throws InputError when nothing
    // is left down, KeyLeftDown when the press went out and the release did not.
    virtual void tap_key(std::string_view key_text) {
        press_key(key_text);
        try {
            release_key(key_text);
        } catch (const std::exception& e) {
            throw KeyLeftDown(e.what());
        } catch (...) {
            throw KeyLeftDown("The release of a tapped key failed.");
        }
    }
    // A Windows virtual-key code; other platforms map it through the shared key-name table.
    virtual void press_vk(int vk) = 0;
    virtual void release_vk(int vk) = 0;
    // A stop: clicks and taps that were handed over but have not gone out to the system yet are no longer wanted
    // (where input goes out through a queue of the synthesizer's own). Whatever is held stays held until released.
    // Never throws.
    virtual void drop_unsent() {}
};

}  // namespace qn
