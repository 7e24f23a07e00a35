#pragma once

#include <string>

namespace qn {

// The error the running program answers a key with when this desktop lets it send no input.
inline constexpr char KEY_RELAY_NO_INPUT_ERROR[] = "example.quarnello.neon.Error.NoInput";

// The command's side of a desktop shortcut (quarnello-neon --key NAME): hands `key_text` to the running program on
// the session bus and returns the exit status, saying on stderr what went wrong. Only libdbus: a shortcut's key
// must reach the program at once, with no window toolkit to start first.
int send_key_to_running_program(const std::string& key_text);

}  // namespace qn
