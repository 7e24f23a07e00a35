#include "platform/wayland/kwin_input_synthesizer.h"

#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "platform/platform_error.h"

namespace qn {
namespace {

constexpr std::uint32_t KEYS_SINCE_VERSION = ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION;

void destroy(org_kde_kwin_fake_input* fake_input) {
    // Version 4 has no destroy request; KWin removes the device when our side is gone with the connection.
    if (fake_input) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fake_input));
}

}  // namespace

KWinInputSynthesizer::KWinInputSynthesizer(const char* display_name)
    : KWinInputSynthesizer(connect_fitting(display_name, &KWinInputSynthesizer::fits, "KWin's fake input")) {}

KWinInputSynthesizer::KWinInputSynthesizer(std::unique_ptr<WaylandClient> connection,
                                           std::shared_ptr<OwnInputLog> own_input)
    : WaylandSeatSynthesizer(std::move(connection), std::move(own_input), HeldInput::Backend::kwin),
      fake_input_(
          static_cast<org_kde_kwin_fake_input*>(client().bind(org_kde_kwin_fake_input_interface, KEYS_SINCE_VERSION))) {
    // KWin drops the events of a device that has not said who it is.
    org_kde_kwin_fake_input_authenticate(fake_input_, "Quarnello NEON",
                                         "Clicks and presses keys as you set it up, started and stopped by your keys");
    try {
        if (!client().roundtrip()) {
            throw PlatformError("KWin refused Quarnello NEON's fake input.");
        }
        // Only now: a seat whose only device is ours has a keyboard from now on.
        client().load_keymap();
    } catch (...) {
        destroy(fake_input_);
        throw;
    }
}

KWinInputSynthesizer::~KWinInputSynthesizer() {
    release_held_at_end();
    destroy(fake_input_);
}

bool KWinInputSynthesizer::fits(const WaylandClient& client) {
    return client.offers(org_kde_kwin_fake_input_interface, KEYS_SINCE_VERSION);
}

void KWinInputSynthesizer::send_device_key(std::uint32_t keycode, bool down, std::uint32_t /*time*/) {
    org_kde_kwin_fake_input_keyboard_key(fake_input_, keycode - EVDEV_OFFSET,
                                         down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KWinInputSynthesizer::send_device_button(std::uint32_t button, bool down, std::uint32_t /*time*/) {
    org_kde_kwin_fake_input_button(fake_input_, button,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

}  // namespace qn
