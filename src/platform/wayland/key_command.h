#pragma once

#include <string>

namespace qn {

// The error the running program answers a key with when this desktop lets it send no input.
inline constexpr char KEY_RELAY_NO_INPUT_ERROR[] = "example.quarnello.neon.Error.NoInput";

// The command's side of a desktop shortcut (quarnello-neon --key NAME): hands `key_text` to the running program on
// the session bus and returns the exit status, saying on stderr what went wrong. Only libdbus: a shortcut's key
// must reach the program at once, with no window toolkit to start first.
int send_key_to_running_program(const std::string& key_text);

// A copy started while another runs, on Wayland: asks the running copy to bring its window to the front with an
// xdg-activation `token` (empty: none to give). Before any toolkit starts, so libdbus too.
enum class ShowAnswer {
    shown,      // the running copy asked the compositor to activate its window with the token
    not_shown,  // it answered, but could not (no token, or its window is not on Wayland)
    not_ready,  // no copy answers yet: it may still be starting
    no_bus,     // there is no session bus to ask on
};
ShowAnswer ask_running_program_to_show_window(const std::string& token);

}  // namespace qn
