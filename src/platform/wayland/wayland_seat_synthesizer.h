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
    // Any thread: the keymap never changes after construction.
    std::optional<std::uint32_t> keycode_of(std::string_view key_text) const;

protected:
    // What it holds goes to the program's record, which the guardian reads.
    WaylandSeatSynthesizer(std::unique_ptr<WaylandClient> client, std::shared_ptr<OwnInputLog> own_input,
                           HeldInput::Backend backend);

    // A new connection to `display_name` whose compositor `fits`; else throws PlatformError naming `what`.
    static std::unique_ptr<WaylandClient> connect_fitting(const char* display_name, bool (*fits)(const WaylandClient&),
                                                          const char* what);

    // An evdev key code is the XKB keycode less this.
    static constexpr std::uint32_t EVDEV_OFFSET = 8;

    // Each queues one event on the device: an XKB keycode and an evdev button code.
    virtual void send_device_key(std::uint32_t keycode, bool down) = 0;
    virtual void send_device_button(std::uint32_t button, bool down) = 0;

    // For the derived destructor, while its devices still exist: lets go of whatever is held, and waits until
    // the compositor has it.
    void release_held_at_end();

    WaylandClient& client() { return *client_; }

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
