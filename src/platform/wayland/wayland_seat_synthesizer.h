#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/own_input.h"
#include "platform/wayland/wayland_client.h"
#include "platform/x11/xkb_input_synthesizer.h"

namespace qn {

// What the Wayland synthesizers share whatever protocol carries their events: the connection, the key look-up
// in the seat's layout, the flush, and the note of every event in the own-input log before it goes out.
class WaylandSeatSynthesizer : public XkbInputSynthesizer {
public:
    // The keycode that types `key_text` on our keyboard, as the log notes it; none where the layout lacks it.
    // Any thread.
    std::optional<std::uint32_t> keycode_of(std::string_view key_text);
    // How the window can tell our events from a person's by the time they carry.
    virtual ToolkitOwnInputFilter::Match own_input_match() const = 0;

protected:
    // What it holds goes to `record`: the program's, which the guardian reads, unless the derived class keeps
    // that one itself (null: a private one).
    WaylandSeatSynthesizer(std::unique_ptr<WaylandClient> client, std::shared_ptr<OwnInputLog> own_input,
                           HeldInput::Backend backend, std::shared_ptr<HeldInput> record = program_held_input());

    // A new connection to `display_name` whose compositor `fits`; else throws PlatformError naming `what`.
    static std::unique_ptr<WaylandClient> connect_fitting(const char* display_name, bool (*fits)(const WaylandClient&),
                                                          const char* what);

    // An evdev key code is the XKB keycode less this.
    static constexpr std::uint32_t EVDEV_OFFSET = 8;

    // The time to note for the next event: the one it will carry, or the time of the send.
    virtual std::uint32_t event_time() const = 0;
    // Each queues one event on the device: an XKB keycode and an evdev button code, with the time event_time()
    // gave for it.
    virtual void send_device_key(std::uint32_t keycode, bool down, std::uint32_t time) = 0;
    virtual void send_device_button(std::uint32_t button, bool down, std::uint32_t time) = 0;
    // Whether a press of a key that the device holds already goes out (a held key pressed again, as a keyboard
    // repeats it); a device that ignores such a press need not be sent it.
    virtual bool sends_press_again(std::uint32_t keycode) const {
        (void)keycode;
        return true;
    }
    // After the connection's flush: sends what the device queued elsewhere. Throws InputError.
    virtual void flush_device() {}

    // For the derived destructor, while its devices still exist: lets go of whatever is held, and waits until
    // the compositor has it.
    void release_held_at_end();

    // The seat got another layout: type with it from now on.
    virtual void follow_seat_keymap() { client_->use_keymap(client_->seat_keymap_text()); }
    // A keysym the keymap lacks: a spare key, or a device that types such a keysym itself. Throws InputError when
    // it cannot be typed.
    virtual XkbStroke stroke_off_layout(std::uint32_t keysym);

    WaylandClient& client() { return *client_; }
    const WaylandClient& client() const { return *client_; }

private:
    void send_key(std::uint32_t keycode, bool down) final;
    void send_button(MouseButton button, bool down) final;
    XkbStroke stroke_for_keysym(std::uint32_t keysym) final;
    void check_alive() const final;
    void flush() final;

    std::unique_ptr<WaylandClient> client_;
    std::shared_ptr<OwnInputLog> own_input_;
};

}  // namespace qn
