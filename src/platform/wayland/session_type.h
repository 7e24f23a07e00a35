#pragma once

#include <cstdlib>
#include <string_view>

namespace qn {

// A Wayland session: a compositor to connect to, and no sign of an X11 session. A compositor started from a
// text console often leaves XDG_SESSION_TYPE at "tty", so only "x11" counts against it.
inline bool is_wayland_session() {
    // NOLINTBEGIN(concurrency-mt-unsafe): nothing in the program changes its environment.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // NOLINTEND(concurrency-mt-unsafe)
    return display != nullptr && *display != '\0' && (type == nullptr || std::string_view(type) != "x11");
}

// An X11 session: an X display and no Wayland session. There the running program hears its keys itself.
inline bool is_x11_session() {
    const char* display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe): as above
    return !is_wayland_session() && display != nullptr && *display != '\0';
}

}  // namespace qn
