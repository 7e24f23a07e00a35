#pragma once

#include <memory>
#include <string>

#include "platform/deadline_waiter.h"
#include "platform/global_key_listener.h"
#include "platform/input_synthesizer.h"
#include "platform/own_input.h"
#include "platform/platform_error.h"

namespace qn {

struct PlatformBackend {
    std::unique_ptr<InputSynthesizer> synthesizer;
    std::unique_ptr<GlobalKeyListener> listener;
    std::unique_ptr<DeadlineWaiter> waiter;
    // Null where the window gets no native event of the program's own input (a stand-in, the fakes).
    std::unique_ptr<OwnInputFilter> own_input;
    // Set on a stand-in that sends no input: why, for the user.
    std::shared_ptr<const PlatformError> unavailable;
};

// The backend of this operating system. Throws PlatformError, with a text for the user, when it cannot work here.
PlatformBackend create_platform_backend();

// A stand-in when the real backend cannot start: every input call throws InputError with `reason`, and
// `listener` (else one that hears nothing) tells whoever hands it a key that nothing can run; so the window still
// opens and can say what is wrong.
PlatformBackend create_unavailable_backend(const PlatformError& reason,
                                           std::unique_ptr<GlobalKeyListener> listener = nullptr);

}  // namespace qn
