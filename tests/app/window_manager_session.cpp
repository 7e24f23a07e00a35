/*
 * Brings up a desktop in child processes and watches it from an X client of its own. SetUp starts
 * the X server, then a bus, then the window manager, and waits until the manager has announced
 * itself on the root window; TearDown undoes this in reverse. ProbeWindow opens its own connection
 * through DISPLAY, so it must be constructed after SetUp. Its events are drained from Xlib's queue
 * into one growing list, and activate(), wait_for() and events() all judge that whole history.
 */
#include "window_manager_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qn::test {
namespace {

using namespace std::chrono_literals;

// `bus`, when given, is the session bus of the program started, and of nothing else here.
pid_t spawn(const std::vector<std::string>& args, int out_fd = -1, const std::string& bus = {}) {
    // The pointers lead into `args`, which outlives the call, and the trailing null is what execvp
    // needs to find the end. A failed fork hands back -1, which end() passes over.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A session of its own: a test's kill of the program's process group must not reach the desktop.
        setsid();
        if (!bus.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached when execvp fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, which exit() would run and flush a second time.
        _exit(127);
    }
    return pid;
}

// Asks with SIGTERM and polls up to 100 times, 20 ms apart, so about two seconds, before it forces
// the matter. Resetting `pid` to -1 makes a second call do nothing.
void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    // Zero means the child is still running. If the loop above already reaped it, this call
    // returns -1 instead and SIGKILL is skipped.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// A session bus of its own; returns its address, and its pid in `pid`.
std::string start_bus(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
    // The parent must drop its write end: otherwise a daemon that dies without printing would
    // leave the read below waiting forever instead of seeing end of file.
    close(fds[1]);
    std::string address;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
    close(fds[0]);
    if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
    return address;
}

// The window manager's check window names it once it manages the screen.
bool window_manager_runs(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A property that is absent, or not of type WINDOW, still returns Success but with no items,
    // so the item count decides.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data != nullptr) XFree(data);
    return found;
}

// Shared by SetUp, which fills it, and name(), which gives an empty string until then.
std::string& wm_name() {
    static std::string name;
    return name;
}

}  // namespace

const std::string& WindowManagerSession::name() { return wm_name(); }

void WindowManagerSession::SetUp() {
    const char* wanted = std::getenv("QN_TEST_WM");
    wm_name() = wanted != nullptr && *wanted != '\0' ? wanted : "openbox";
    server_ = std::make_unique<PrivateXServer>(std::vector<std::string>{"-noreset"});
    // Has to come before the spawn and XOpenDisplay(nullptr) below, since both find the server
    // through this variable.
    setenv("DISPLAY", server_->display().c_str(), 1);
    // The window manager's own: xfwm4 keeps its settings in Xfce's settings service there. The program and the
    // tests' tools run without a session bus, as the other X11 window tests do.
    const std::string bus = start_bus(bus_);
    wm_ = spawn({wm_name()}, -1, bus);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!window_manager_runs(display) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(waitpid(wm_, nullptr, WNOHANG), 0) << wm_name() << " ended at its start";
        std::this_thread::sleep_for(50ms);
    }
    // Asked once more because the loop also ends at its deadline; the connection is then closed
    // before the assertion can return.
    const bool runs = window_manager_runs(display);
    XCloseDisplay(display);
    ASSERT_TRUE(runs) << wm_name() << " did not take the screen";
}

void WindowManagerSession::TearDown() {
    // Clients go before the server they are connected to, and the window manager before the bus it
    // was given.
    end(wm_);
    end(bus_);
    server_.reset();
}

ProbeWindow::ProbeWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no display for the probe window");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0, 0);
    XStoreName(display_, window_, "Probe");
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    // Blocks until the window is really mapped, dropping other structure events on the way, such
    // as a reparenting by the window manager. Key and focus events do not match the mask and stay
    // queued for read().
    for (XEvent e; XWindowEvent(display_, window_, StructureNotifyMask, &e), e.type != MapNotify;) {
    }
}

ProbeWindow::~ProbeWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool ProbeWindow::activate() {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window_;
    message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // from a pager: the window manager does as asked
    message.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with the substructure masks, which is how a window manager receives
    // client requests.
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display_);
    // The newest event has to be a focus_in: one followed by a focus_out, or by a key, does not
    // count.
    return wait_for([](const std::vector<ProbeEvent>& events) {
        return !events.empty() && events.back().type == ProbeEvent::Type::focus_in;
    });
}

void ProbeWindow::read() {
    // XPending reports what is there without waiting, so this empties the queue and returns, even
    // when nothing came.
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        switch (e.type) {
            case KeyPress:
            case KeyRelease: {
                KeySym sym = NoSymbol;
                char text[8];
                XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
                // Case apart: a held Shift of the program's makes z a Z.
                KeySym lower = sym, upper = sym;
                XConvertCase(sym, &lower, &upper);
                events_.push_back(
                    {e.type == KeyPress ? ProbeEvent::Type::press : ProbeEvent::Type::release, e.xkey.keycode, lower});
                break;
            }
            case FocusIn:
            case FocusOut:
                // Grabs move the focus too (NotifyGrab, NotifyUngrab): a person's program sees those.
                events_.push_back({e.type == FocusIn ? ProbeEvent::Type::focus_in : ProbeEvent::Type::focus_out});
                break;
            case MappingNotify:
                // Xlib caches the keyboard mapping; without this, key events after a layout switch
                // would still be looked up in the old one.
                XRefreshKeyboardMapping(&e.xmapping);
                break;
            default:
                break;
        }
    }
}

bool ProbeWindow::wait_for(const std::function<bool(const std::vector<ProbeEvent>&)>& done,
                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        read();
        // Tested before the time is checked, so events that have already arrived satisfy even a
        // zero timeout.
        if (done(events_)) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // Sleeps until the connection has data, but at most 100 ms at a time: with 250 ms left it
        // waits up to 100, then reads and tests again.
        poll(&fd, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, 100ms).count()));
    }
}

std::vector<ProbeEvent> ProbeWindow::events() {
    // The round trip brings in whatever the server had sent this connection before it answered, so
    // the list is complete up to this call.
    XSync(display_, False);
    read();
    return events_;
}

int count(const std::vector<ProbeEvent>& events, ProbeEvent::Type type, KeySym keysym) {
    // Keysyms were stored in lower case, so ask for XK_z, not XK_Z; focus events carry keysym 0.
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const ProbeEvent& e) { return e.type == type && e.keysym == keysym; }));
}

}  // namespace qn::test
