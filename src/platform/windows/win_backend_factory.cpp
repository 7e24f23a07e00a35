/*
 * Puts together the Windows backend: an input synthesizer that sends through SendInput and records
 * what it holds, a key listener, a deadline waiter and an own-input filter, with the last slot of
 * the backend left null.
 */
#include "platform/held_input.h"
#include "platform/platform_backend.h"
#include "platform/windows/win_deadline_waiter.h"
#include "platform/windows/win_input_synthesizer.h"
#include "platform/windows/win_key_listener.h"
#include "platform/windows/win_own_input_filter.h"

namespace qn {

PlatformBackend create_platform_backend() {
    // The record the guardian reads, when the program started one.
    return {std::make_unique<WinInputSynthesizer>(SendInput, WIN_INJECTED_TAG, WinInputSynthesizer::strokes_for_text,
                                                  program_held_input()),
            std::make_unique<WinKeyListener>(), std::make_unique<WinDeadlineWaiter>(),
            std::make_unique<WinOwnInputFilter>(), nullptr};
}

}  // namespace qn
