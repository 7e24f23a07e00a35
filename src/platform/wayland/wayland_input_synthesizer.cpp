/*
 * Types and clicks through a compositor's virtual keyboard and pointer, using a keymap of its own
 * built from the seat's layout. Setup binds both managers, loads that layout, creates the devices
 * and uploads the keymap before a key can go out. A keysym the layout lacks borrows a keycode
 * without symbols, after which the keymap is rebuilt and uploaded again. The client's keymap,
 * state_ and the compositor's copy have to agree, which is the work of apply_keymap(). Key events
 * also update state_, from which the modifiers to send are read.
 */
#include "platform/wayland/wayland_input_synthesizer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform_error.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace qn {
namespace {

// A named key that the keymap gives no symbol.
bool spare(xkb_keymap* keymap, std::uint32_t keycode) {
    // The name is needed because own_keymap_text() writes a key by its name.
    return xkb_keymap_key_get_name(keymap, keycode) != nullptr && xkb_keymap_num_layouts_for_key(keymap, keycode) == 0;
}

// `seat_text` under our own name, with each borrowed keysym on its keycode (named as in `names`), the same on both
// levels so that no case pair comes of it.
std::string own_keymap_text(const std::string& seat_text, xkb_keymap* names,
                            const std::map<std::uint32_t, std::uint32_t>& borrowed) {
    // Everything before the symbols section is kept, its header is replaced, and the seat's own
    // entries follow after the borrowed ones. With EuroSign borrowed on a keycode named I255, the
    // added entry gives key I255 the pair EuroSign, EuroSign.
    const std::size_t section = seat_text.find("xkb_symbols");
    const std::size_t open = section == std::string::npos ? section : seat_text.find('{', section);
    if (open == std::string::npos) throw PlatformError("The keyboard layout has no symbols.");
    std::string text = seat_text.substr(0, section);
    // The client searches for exactly this header to recognize our keymap when the seat hands it
    // back; spelled otherwise, it would count as a new seat layout.
    text += "xkb_symbols \"";
    text += WaylandClient::OWN_KEYMAP;
    text += "\" {\n";
    for (const auto& [keysym, keycode] : borrowed) {
        char name[64] = {};
        xkb_keysym_get_name(keysym, name, sizeof name);
        text += "\tkey <";
        text += xkb_keymap_key_get_name(names, keycode);
        text += std::string("> { [ ") + name + ", " + name + " ] };\n";
    }
    text += seat_text.substr(open + 1);
    return text;
}

}  // namespace

WaylandInputSynthesizer::WaylandInputSynthesizer(const char* display_name)
    : WaylandInputSynthesizer(
          connect_fitting(display_name, &WaylandInputSynthesizer::fits, "a wlroots virtual pointer and keyboard")) {}

WaylandInputSynthesizer::WaylandInputSynthesizer(std::unique_ptr<WaylandClient> client,
                                                 std::shared_ptr<OwnInputLog> own_input)
    : WaylandSeatSynthesizer(std::move(client), std::move(own_input), HeldInput::Backend::wlroots) {
    // A constructor that throws never reaches its own destructor, so what set_up() had made by
    // then is destroyed here, while the base still holds the connection.
    try {
        set_up();
    } catch (...) {
        tear_down();
        throw;
    }
}

bool WaylandInputSynthesizer::fits(const WaylandClient& client) {
    // set_up() uses the bound managers without a null check, so a client has to pass this test
    // first.
    return client.seat() != nullptr && client.offers(zwlr_virtual_pointer_manager_v1_interface) &&
           client.offers(zwp_virtual_keyboard_manager_v1_interface);
}

void WaylandInputSynthesizer::set_up() {
    pointer_manager_ =
        static_cast<zwlr_virtual_pointer_manager_v1*>(client().bind(zwlr_virtual_pointer_manager_v1_interface, 1));
    keyboard_manager_ =
        static_cast<zwp_virtual_keyboard_manager_v1*>(client().bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    // The seat's keyboard hands over its keymap: the user's layout, which our keyboard then uses too.
    client().load_keymap();

    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager_, client().seat());
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager_, client().seat());
    // Needs both the layout from load_keymap() and keyboard_, to which the keymap is uploaded.
    apply_keymap();
    // Requests are only queued until now; waiting for the compositor makes a refusal show here
    // instead of at the first key.
    if (!client().roundtrip()) {
        throw PlatformError("The Wayland compositor refused Quarnello NEON's virtual pointer or keyboard.");
    }
}

WaylandInputSynthesizer::~WaylandInputSynthesizer() {
    // Comes first because sending a key or button needs the devices and state_ that tear_down()
    // destroys.
    release_held_at_end();
    tear_down();
}

void WaylandInputSynthesizer::tear_down() {
    // Each pointer is checked because set_up() may have stopped halfway. None is cleared
    // afterwards, so this runs once per object.
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (pointer_manager_) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager_);
    // The keyboard manager has no destroy request; only our side of it goes.
    if (keyboard_manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_manager_));
    if (state_) xkb_state_unref(state_);
}

void WaylandInputSynthesizer::follow_seat_keymap() {
    // The plain seat layout has to be in use before the check below: in our own keymap the
    // borrowed keycodes have symbols, so spare() would reject them all.
    client().use_keymap(client().seat_keymap_text());
    // A borrowed keycode that the new layout uses is borrowed anew at its next press.
    std::erase_if(borrowed_, [&](const auto& entry) { return !spare(client().keymap(), entry.second); });
    apply_keymap();
}

XkbStroke WaylandInputSynthesizer::stroke_off_layout(std::uint32_t keysym) {
    xkb_keymap* keymap = client().keymap();
    // From the top down, where keyboards leave codes unused; none above 255, which X clients cannot read.
    std::uint32_t keycode = std::min<std::uint32_t>(xkb_keymap_max_keycode(keymap), 255);
    while (keycode > EVDEV_OFFSET && !spare(keymap, keycode)) --keycode;
    if (keycode <= EVDEV_OFFSET) throw InputError("No spare keycode left for a key that is not on the layout.");
    borrowed_.emplace(keysym, keycode);
    try {
        apply_keymap();
    } catch (const PlatformError& e) {
        // Without the failed entry, the earlier keymap is built and uploaded again, so keys
        // already borrowed keep working.
        borrowed_.erase(keysym);
        apply_keymap();
        throw InputError(e.what());
    }
    return WaylandSeatSynthesizer::stroke_off_layout(keysym);
}

void WaylandInputSynthesizer::apply_keymap() {
    // The key names are read from the keymap in use until now. use_keymap() then also rebuilds the
    // client's index, where a borrowed keysym can be found from here on.
    client().use_keymap(own_keymap_text(client().seat_keymap_text(), client().keymap(), borrowed_));
    if (state_) xkb_state_unref(state_);
    state_ = xkb_state_new(client().keymap());
    if (state_ == nullptr) throw PlatformError("No keyboard state could be made for the synthetic keyboard.");
    // What is down stays down under the new keymap, here as in the compositor.
    for (std::uint32_t keycode = 0; keycode <= xkb_keymap_max_keycode(client().keymap()); ++keycode) {
        if (holds_keycode(keycode)) xkb_state_update_key(state_, keycode, XKB_KEY_DOWN);
    }
    upload_keymap();
    std::memset(sent_mods_, 0xff, sizeof sent_mods_);  // the next key sends the modifiers afresh
}

void WaylandInputSynthesizer::upload_keymap() {
    char* text = xkb_keymap_get_as_string(client().keymap(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) throw PlatformError("The keyboard layout could not be written out.");
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("quarnello-neon-keymap", MFD_CLOEXEC);
    bool written = fd >= 0;
    // A write may take only part of the text, so it goes on from what is done; the size includes
    // the closing null byte. A failed memfd_create() skips the loop.
    for (std::size_t done = 0; written && done < size;) {
        const ssize_t n = write(fd, text + done, size - done);
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): xkbcommon hands the text out from malloc
    if (!written) {
        if (fd >= 0) close(fd);
        throw PlatformError("The keyboard layout could not be handed to the compositor.");
    }
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed
    // before the flush.
    close(fd);
}

void WaylandInputSynthesizer::send_device_key(std::uint32_t keycode, bool down, std::uint32_t time) {
    // The protocol carries evdev codes, which lie below XKB's: XKB keycode 38 is evdev code 30.
    zwp_virtual_keyboard_v1_key(keyboard_, time, keycode - EVDEV_OFFSET,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    const std::uint32_t mods[4] = {xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                   xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                   xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                   xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
    // Pressing Shift changes the depressed mask and sends it, ahead of the next key; a letter
    // typed after it leaves all four values alike and sends nothing more.
    if (std::memcmp(mods, sent_mods_, sizeof mods) != 0) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, mods[0], mods[1], mods[2], mods[3]);
        std::memcpy(sent_mods_, mods, sizeof mods);
    }
}

void WaylandInputSynthesizer::send_device_button(std::uint32_t button, bool down, std::uint32_t time) {
    zwlr_virtual_pointer_v1_button(pointer_, time, button,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    // The frame marks the button event as complete, so that it is handled as a group of its own.
    zwlr_virtual_pointer_v1_frame(pointer_);
}

}  // namespace qn
