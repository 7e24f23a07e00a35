#pragma once

#include "platform/platform_backend.h"

namespace qn {

// The X11 backend; throws PlatformError, with a text for the user, when the display lacks what it needs.
PlatformBackend create_x11_backend();

}  // namespace qn
