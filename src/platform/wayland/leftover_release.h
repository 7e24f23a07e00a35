#pragma once

#include "platform/held_input.h"

namespace qn {

// For the guardian, once the program is gone: lets go of what its record still holds, through a connection of
// its own to the same display and the same kind of device. Never throws; what cannot be reached stays as it is.
void release_left_over(const HeldInput& record);

}  // namespace qn
