#pragma once

namespace qn {

// Where a desktop shortcut's command (quarnello-neon --key NAME) reaches the running program on the session bus.
inline constexpr char KEY_RELAY_SERVICE[] = "example.quarnello.neon";
inline constexpr char KEY_RELAY_PATH[] = "/example/quarnello/neon";
inline constexpr char KEY_RELAY_INTERFACE[] = "example.quarnello.neon.Keys";
inline constexpr char KEY_RELAY_METHOD[] = "Press";

// Where a copy started while another runs asks that one to bring its window to the front (Wayland), handing over
// an xdg-activation token: Activate(s token) -> b, true when the window was asked up with it.
inline constexpr char WINDOW_RELAY_PATH[] = "/example/quarnello/neon/Window";
inline constexpr char WINDOW_RELAY_INTERFACE[] = "example.quarnello.neon.Window";
inline constexpr char WINDOW_RELAY_METHOD[] = "Activate";

}  // namespace qn
