/*
 * Turns key and button events from the XKB synthesizer base into device events of a derived
 * Wayland class. A keysym first becomes a stroke, from the client's layout or else from
 * stroke_off_layout(). Each event then gets its time, is noted in the own-input log if there is
 * one, and goes to the device, and flush() pushes it out. A derived destructor calls
 * release_held_at_end() while its devices still exist.
 */
#include "platform/wayland/wayland_seat_synthesizer.h"

#include <linux/input-event-codes.h>

#include <string>

#include "platform/platform_error.h"
#include "platform/x11/xkb_key_index.h"

namespace qn {
namespace {

std::uint32_t linux_button(MouseButton button) {
    switch (button) {
        case MouseButton::left:
            return BTN_LEFT;
        case MouseButton::middle:
            return BTN_MIDDLE;
        case MouseButton::right:
            return BTN_RIGHT;
    }
    // A value that none of the cases names counts as the left button.
    return BTN_LEFT;
}

}  // namespace

WaylandSeatSynthesizer::WaylandSeatSynthesizer(std::unique_ptr<WaylandClient> client,
                                               std::shared_ptr<OwnInputLog> own_input, HeldInput::Backend backend,
                                               std::shared_ptr<HeldInput> record)
    : XkbInputSynthesizer(std::move(record), backend), client_(std::move(client)), own_input_(std::move(own_input)) {}

std::unique_ptr<WaylandClient> WaylandSeatSynthesizer::connect_fitting(const char* display_name,
                                                                       bool (*fits)(const WaylandClient&),
                                                                       const char* what) {
    auto client = std::make_unique<WaylandClient>(display_name);
    if (!fits(*client)) throw PlatformError(std::string("The Wayland compositor does not offer ") + what + ".");
    return client;
}

std::optional<std::uint32_t> WaylandSeatSynthesizer::keycode_of(std::string_view key_text) {
    std::lock_guard lock(mutex_);  // the worker may be changing the keymap
    // Asks the client directly and not this class's stroke_for_keysym(), so a mere look-up neither
    // switches the keymap nor sets up a spare key.
    try {
        return client_->stroke_for_keysym(keysym_for_key_text(key_text)).keycode;
    } catch (const InputError&) {
        return std::nullopt;  // no keysym, or not on the layout: no key of ours types it
    }
}

void WaylandSeatSynthesizer::release_held_at_end() {
    std::lock_guard lock(mutex_);
    if (!client_->alive()) return;
    try {
        release_held();
        client_->roundtrip();
    } catch (...) {
        // Called from destructors: a compositor gone meanwhile took what was held with it.
    }
}

void WaylandSeatSynthesizer::send_key(std::uint32_t keycode, bool down) {
    // Only a press can be dropped, and before the note, so the log gets no entry for an event that
    // is not sent; a release goes on regardless.
    if (down && !sends_press_again(keycode)) return;
    const std::uint32_t time = event_time();
    // The log and the device get the same `time`, so an event that comes back can be matched with
    // its note.
    if (own_input_) own_input_->note(OwnInputLog::Kind::key, keycode, down, OwnInputLog::Clock::now(), time);
    send_device_key(keycode, down, time);
}

void WaylandSeatSynthesizer::send_button(MouseButton button, bool down) {
    const std::uint32_t code = linux_button(button);
    const std::uint32_t time = event_time();
    if (own_input_) own_input_->note(OwnInputLog::Kind::button, code, down, OwnInputLog::Clock::now(), time);
    send_device_button(code, down, time);
}

XkbStroke WaylandSeatSynthesizer::stroke_for_keysym(std::uint32_t keysym) {
    check_alive();
    // Before the look-up, or the stroke would come from the layout the seat has just left.
    if (client_->take_seat_keymap_change()) follow_seat_keymap();
    if (const XkbStroke* stroke = client_->find_stroke(keysym)) return *stroke;
    return stroke_off_layout(keysym);
}

XkbStroke WaylandSeatSynthesizer::stroke_off_layout(std::uint32_t keysym) {
    return client_->stroke_for_keysym(keysym);  // throws: the layout has no key for it
}

void WaylandSeatSynthesizer::check_alive() const { client_->check_alive(); }

void WaylandSeatSynthesizer::flush() {
    client_->flush();
    flush_device();
}

}  // namespace qn
