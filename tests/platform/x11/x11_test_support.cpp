#include "x11_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace qn::test {

int count_key_repeats(const std::function<bool()>& action) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    int opcode = 0, event = 0, error = 0;
    XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    int count = action() ? 0 : -1;
    XSync(display, False);
    while (count >= 0 && XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode || !XGetEventData(display, &e.xcookie)) {
            continue;
        }
        if (e.xcookie.evtype == XI_KeyPress && (static_cast<XIDeviceEvent*>(e.xcookie.data)->flags & XIKeyRepeat)) {
            ++count;
        }
        XFreeEventData(display, &e.xcookie);
    }
    XCloseDisplay(display);
    return count;
}

}  // namespace qn::test
