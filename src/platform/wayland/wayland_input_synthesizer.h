#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/own_input.h"
#include "platform/x11/xkb_input_synthesizer.h"
#include "platform/x11/xkb_key_index.h"

struct wl_display;
struct wl_registry;
struct wl_keyboard;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace qn {

// Synthetic input on wlroots compositors (sway, Hyprland, river, labwc, Wayfire) through a virtual pointer and a
// virtual keyboard, made once here: a client sets up its pointer and keyboard only when the seat's first device
// appears, and input sent meanwhile is lost. The keyboard carries the seat's own keymap (the user's layout), and
// the modifier state is sent with the keys, since the compositor does not derive it. Clicks go where the pointer
// is. Remembers what it holds down and releases it when destroyed.
class WaylandInputSynthesizer : public XkbInputSynthesizer {
public:
    // Throws PlatformError when there is no compositor or it offers neither device protocol. Every event it
    // sends is noted in `own_input` first, when given.
    explicit WaylandInputSynthesizer(const char* display_name = nullptr,
                                     std::shared_ptr<OwnInputLog> own_input = nullptr);
    ~WaylandInputSynthesizer() override;
    WaylandInputSynthesizer(const WaylandInputSynthesizer&) = delete;
    WaylandInputSynthesizer& operator=(const WaylandInputSynthesizer&) = delete;

    // The keycode that types `key_text` on our keyboard, as the log notes it; none where the layout lacks it.
    // Any thread: the keymap never changes after construction.
    std::optional<std::uint32_t> keycode_of(std::string_view key_text) const;

    // What the registry offered; the factory reads it to tell the user why nothing can work.
    struct Globals {
        wl_seat* seat = nullptr;
        zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
        zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
        wl_keyboard* seat_keyboard = nullptr;
        std::string keymap_text;  // the seat keyboard's keymap, when it has a keyboard
    };

private:
    // The connection's objects and the devices; tear_down() frees whatever set_up() made, also halfway.
    void set_up();
    void tear_down();
    void send_key(std::uint32_t keycode, bool down) override;
    void send_button(MouseButton button, bool down) override;
    XkbStroke stroke_for_keysym(std::uint32_t keysym) override;
    void check_alive() const override;
    void flush() override;
    void upload_keymap();

    std::shared_ptr<OwnInputLog> own_input_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    Globals globals_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    XkbKeyIndex index_;
    std::uint32_t sent_mods_[4] = {};
};

}  // namespace qn
