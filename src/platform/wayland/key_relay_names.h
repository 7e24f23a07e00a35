#pragma once

namespace qn {

// Where a desktop shortcut's command (quarnello-neon --key NAME) reaches the running program on the session bus.
inline constexpr char KEY_RELAY_SERVICE[] = "example.quarnello.neon";
inline constexpr char KEY_RELAY_PATH[] = "/example/quarnello/neon";
inline constexpr char KEY_RELAY_INTERFACE[] = "example.quarnello.neon.Keys";
inline constexpr char KEY_RELAY_METHOD[] = "Press";

}  // namespace qn
