/*
 * Gives X11 tests a view of the server from outside the code under test. Each state query opens
 * its own connection, reads the keymap, key or pointer state and closes again, so queries share
 * nothing. The repeat counter brackets an action with event selection and draining, and
 * PrivateXServer runs an Xvfb child whose display number arrives through a pipe.
 */
#include "x11_test_support.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace qn::test {

// Also returns -1 when no display opens. Only presses flagged as repeats count: one press followed
// by three repeats gives 3.
int count_key_repeats(const std::function<bool()>& action) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    int opcode = 0, event = 0, error = 0;
    XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // The server must have processed the selection before the action runs, or early presses would
    // be missed.
    XSync(display, False);
    int count = action() ? 0 : -1;
    // This round trip queues the events already sent, so the loop can drain them without waiting
    // for more.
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

namespace {

// The connection closes before the result is returned, so `f` must not return anything that points
// into the display.
template <typename F>
auto with_display(F f) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("no X display");
    auto result = f(display);
    XCloseDisplay(display);
    return result;
}

}  // namespace

std::uint32_t keysym_of(unsigned keycode, int level) {
    return with_display([&](Display* d) {
        return static_cast<std::uint32_t>(XkbKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0, level));
    });
}

unsigned keycode_of(std::uint32_t keysym) {
    return with_display([&](Display* d) { return static_cast<unsigned>(XKeysymToKeycode(d, keysym)); });
}

std::vector<unsigned> keys_down() {
    return with_display([](Display* d) {
        char keys[32] = {};
        XQueryKeymap(d, keys);
        std::vector<unsigned> down;
        for (unsigned kc = 0; kc < 256; ++kc) {
            // One bit per keycode, low bit first: keycode 38 is bit 6 of keys[4].
            if (keys[kc / 8] & (1 << (kc % 8))) down.push_back(kc);
        }
        return down;
    });
}

unsigned pointer_buttons_down() {
    return with_display([](Display* d) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        // Button1Mask is 1 << 8, so the division moves button 1 to bit 0; button 3 alone (1 << 10)
        // gives 4.
        return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) / Button1Mask;
    });
}

PrivateXServer::PrivateXServer(const std::vector<std::string>& extra_args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("no pipe");
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read() reports end of file if Xvfb exits early, instead
    // of poll() waiting out its timeout.
    close(fds[1]);
    std::string number;
    if (spawned == 0) {
        pid_ = pid;
        // Waits up to 20 seconds for each byte and stops at the newline: "99\n" becomes ":99".
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A throwing constructor runs no destructor, so a child already started is ended here.
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { stop(); }

void PrivateXServer::stop() {
    // After the first stop pid_ is -1, so the destructor may call this again without signalling a
    // reaped pid.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace qn::test

// ThreadSanitizer reads this from the test program. libX11 1.8 unlocks the display twice when a connection is
// lost and an exit handler returns (its _XIOError unlocks, then the calling XFlush or XPending unlocks again);
// only the server-loss test gets there. Nothing else is suppressed.
extern "C" const char* __tsan_default_suppressions() { return "mutex:libX11.so\n"; }
