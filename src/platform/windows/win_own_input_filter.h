#pragma once

#include "platform/own_input.h"

namespace qn {

// Tells the window's messages that our SendInput made: Windows keeps the dwExtraInfo of the input that caused a
// mouse or key message, and ours carries WIN_INJECTED_TAG. Exact, so no log is needed here.
class WinOwnInputFilter : public OwnInputFilter {
public:
    // "windows_generic_MSG" messages (a MSG*), read while they are the thread's current message.
    bool is_own(std::string_view event_type, void* message) override;
};

}  // namespace qn
