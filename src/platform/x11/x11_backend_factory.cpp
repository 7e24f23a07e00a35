#include "platform/x11/x11_backend_factory.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include "platform/held_input.h"
#include "platform/platform_error.h"
#include "platform/x11/linux_deadline_waiter.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_input_synthesizer.h"
#include "platform/x11/x11_key_listener.h"
#include "platform/x11/x11_own_input_filter.h"

namespace qn {
namespace {

// Checks on a short-lived connection what the listener and the synthesizer need, so the user learns what is
// missing before anything starts.
void check_display() {
    X11Connection connection;
    Display* display = connection.display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        throw PlatformError(
            "The X server has no XTest extension, which Quarnello NEON needs to send clicks and key presses. "
            "Use an Xorg session, or enable XTEST in the X server's configuration.");
    }
    int opcode = 0;
    major = 2;
    minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        throw PlatformError(
            "The X server offers no XInput 2, which Quarnello NEON needs to hear the start and stop keys "
            "anywhere. Use an Xorg session with XInput 2.0 or newer.");
    }
}

}  // namespace

PlatformBackend create_x11_backend() {
    check_display();
    // What the synthesizer sends, its listener and its window pass over.
    auto own_input = std::make_shared<OwnInputLog>();
    // What the synthesizer holds: released by the guardian if the program ends without letting go, and left out
    // of a person's keys by the listener.
    std::shared_ptr<HeldInput> held = program_held_input();
    return {std::make_unique<X11InputSynthesizer>(std::nullopt, own_input, held),
            std::make_unique<X11KeyListener>(std::nullopt, own_input, held), std::make_unique<LinuxDeadlineWaiter>(),
            std::make_unique<X11OwnInputFilter>(own_input), nullptr};
}

}  // namespace qn
