#include <linux/input-event-codes.h>

#include <cstdlib>
#include <string_view>

#include "platform/platform_backend.h"
#include "platform/platform_error.h"
#include "platform/wayland/dbus_key_relay.h"
#include "platform/wayland/kwin_input_synthesizer.h"
#include "platform/wayland/portal_input_synthesizer.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "platform/wayland/wayland_session.h"
#include "platform/x11/linux_deadline_waiter.h"
#include "platform/x11/x11_backend_factory.h"

namespace qn {

std::unique_ptr<WaylandSeatSynthesizer> create_wayland_synthesizer(std::shared_ptr<OwnInputLog> own_input) {
    auto client = std::make_unique<WaylandClient>();
    if (WaylandInputSynthesizer::fits(*client)) {
        return std::make_unique<WaylandInputSynthesizer>(std::move(client), std::move(own_input));
    }
    if (KWinInputSynthesizer::fits(*client)) {
        return std::make_unique<KWinInputSynthesizer>(std::move(client), std::move(own_input));
    }
    // Last: the portal asks the person before any input, where a protocol lets the program simply send it.
    if (PortalInputSynthesizer::fits()) {
        return std::make_unique<PortalInputSynthesizer>(std::move(client), std::move(own_input));
    }
    throw PlatformError(
        "This desktop offers no interface for a program's clicks and key presses: neither the virtual pointer and "
        "keyboard (zwlr_virtual_pointer_v1, zwp_virtual_keyboard_v1) nor KWin's fake input "
        "(org_kde_kwin_fake_input) nor the RemoteDesktop portal. Nothing can run. Log in to an X11 session, or use a "
        "desktop that offers one of them; KDE Plasma offers its fake input only to the installed program.",
        "notice_no_input");
}

PlatformBackend create_platform_backend() {
    if (!is_wayland_session()) return create_x11_backend();
    // Nothing marks injected input as ours on Wayland: the window and the listener go by the log, the window by the
    // times the events carry.
    auto own_input = std::make_shared<OwnInputLog>();
    std::unique_ptr<WaylandSeatSynthesizer> synthesizer;
    try {
        synthesizer = create_wayland_synthesizer(own_input);
    } catch (const PlatformError& e) {
        // The window opens and says why; a shortcut's key still reaches it, and its command learns why too.
        return create_unavailable_backend(e, DBusKeyListener::answering_no_input(e.what()));
    }
    const ToolkitOwnInputFilter::Match match = synthesizer->own_input_match();
    // The listener ends before the synthesizer: the backend holds it after the synthesizer.
    auto listener = std::make_unique<DBusKeyListener>(
        own_input, [keys = synthesizer.get()](std::string_view text) { return keys->keycode_of(text); });
    return {std::move(synthesizer), std::move(listener), std::make_unique<LinuxDeadlineWaiter>(),
            std::make_unique<ToolkitOwnInputFilter>(
                own_input, ToolkitOwnInputFilter::ButtonCodes{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, match),
            nullptr};
}

}  // namespace qn
