#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/wayland/wayland_seat_synthesizer.h"

struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_state;

namespace qn {

// Synthetic input on wlroots compositors (sway, Hyprland, river, labwc, Wayfire) through a virtual pointer and a
// virtual keyboard, made once here: a client sets up its pointer and keyboard only when the seat's first device
// appears, and input sent meanwhile is lost. The keyboard carries the seat's own keymap (the user's layout, followed
// when the seat gets another), with a spare key for each character the layout lacks, and the modifier state is
// sent with the keys, since the compositor does not derive it. Clicks go where the pointer is. Remembers what it
// holds down and releases it when destroyed.
class WaylandInputSynthesizer : public WaylandSeatSynthesizer {
public:
    // Throws PlatformError when there is no compositor or it offers neither device protocol.
    explicit WaylandInputSynthesizer(const char* display_name = nullptr);
    // On a client whose compositor fits(); throws PlatformError when it refuses the devices.
    explicit WaylandInputSynthesizer(std::unique_ptr<WaylandClient> client,
                                     std::shared_ptr<OwnInputLog> own_input = nullptr);
    ~WaylandInputSynthesizer() override;
    WaylandInputSynthesizer(const WaylandInputSynthesizer&) = delete;
    WaylandInputSynthesizer& operator=(const WaylandInputSynthesizer&) = delete;

    // The compositor offers both device managers and a seat.
    static bool fits(const WaylandClient& client);
    // wlroots hands the time of our requests on in the window's wl_pointer.button and wl_keyboard.key.
    ToolkitOwnInputFilter::Match own_input_match() const override { return ToolkitOwnInputFilter::Match::exact; }

private:
    // The devices; tear_down() frees whatever set_up() made, also halfway.
    void set_up();
    void tear_down();
    std::uint32_t event_time() const override { return OwnInputLog::stamp_now(); }
    void send_device_key(std::uint32_t keycode, bool down, std::uint32_t time) override;
    void send_device_button(std::uint32_t button, bool down, std::uint32_t time) override;
    void follow_seat_keymap() override;
    XkbStroke stroke_off_layout(std::uint32_t keysym) override;
    // The seat's layout with our borrowed keys, used from now on and handed to the compositor.
    void apply_keymap();
    void upload_keymap();

    zwlr_virtual_pointer_manager_v1* pointer_manager_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboard_manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_state* state_ = nullptr;
    std::uint32_t sent_mods_[4] = {};
    std::map<std::uint32_t, std::uint32_t> borrowed_;  // keysym -> a keycode the seat's layout leaves empty
};

}  // namespace qn
