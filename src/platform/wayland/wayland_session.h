#pragma once

namespace qn {

// A Wayland session: a compositor to connect to, and no sign of an X11 session. A compositor started from a
// text console often leaves XDG_SESSION_TYPE at "tty", so only "x11" counts against it.
bool is_wayland_session();

}  // namespace qn
