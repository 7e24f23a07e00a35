#pragma once

#include <memory>

#include "platform/own_input.h"
#include "platform/wayland/session_type.h"
#include "platform/wayland/wayland_seat_synthesizer.h"

namespace qn {

// The synthesizer for what the compositor offers: wlroots virtual devices, else KWin's fake input, else the
// RemoteDesktop portal of the desktop. Throws PlatformError, with a text for the user, when there is none of them.
std::unique_ptr<WaylandSeatSynthesizer> create_wayland_synthesizer(std::shared_ptr<OwnInputLog> own_input = nullptr);

}  // namespace qn
