#pragma once

#include <memory>

#include "platform/own_input.h"
#include "platform/wayland/wayland_seat_synthesizer.h"

namespace qn {

// A Wayland session: a compositor to connect to, and no sign of an X11 session. A compositor started from a
// text console often leaves XDG_SESSION_TYPE at "tty", so only "x11" counts against it.
bool is_wayland_session();

// The synthesizer for what the compositor offers: wlroots virtual devices, else KWin's fake input, else the
// RemoteDesktop portal of the desktop. Throws PlatformError, with a text for the user, when there is none of them.
std::unique_ptr<WaylandSeatSynthesizer> create_wayland_synthesizer(std::shared_ptr<OwnInputLog> own_input = nullptr);

}  // namespace qn
