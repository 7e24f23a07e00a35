#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/single_instance.h"

#if defined(QN_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#if defined(QN_HAVE_WAYLAND)
#include "platform/wayland/key_command.h"
#include "platform/wayland/wayland_session.h"
#include "platform/wayland/window_activation.h"
#endif

namespace qn {
namespace {

using namespace std::chrono_literals;

// How long a later copy waits for a first copy that holds the lock but shows no window yet (still starting).
constexpr auto WINDOW_WAIT = 5s;
constexpr auto WINDOW_POLL = 50ms;

bool wayland_session() {
#if defined(QN_HAVE_WAYLAND)
    return is_wayland_session();
#else
    return false;
#endif
}

// XDG_RUNTIME_DIR is the user's and the session's; without it, a folder of the user's own in /tmp, which nobody
// else may have made for them.
std::optional<std::string> lock_dir() {
    struct stat st {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe): nothing sets it
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        return std::string(runtime);
    }
    const std::string dir = "/tmp/quarnello-neon-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::nullopt;
    }
    return dir;
}

bool try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

#if defined(QN_HAVE_X11)
// The window id the first copy wrote, once it has.
std::optional<unsigned long> read_window(int fd) {
    char text[64] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return std::nullopt;
    unsigned long window = 0;
    char end = 0;
    // The line end tells a whole record from one still being written.
    if (std::sscanf(text, "x11 %lu%c", &window, &end) != 2 || end != '\n' || window == 0) return std::nullopt;
    return window;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A live EWMH window manager names a check window on the root that names itself again; a dead one leaves a
// stale id behind.
bool manager_offers_active_window(Display* display, Window root) {
    auto window_property = [&](Window w, Atom name) -> std::optional<Window> {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<Window> result;
        if (XGetWindowProperty(display, w, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr && format == 32 && count == 1) {
            result = *reinterpret_cast<Window*>(data);
        }
        if (data != nullptr) XFree(data);
        return result;
    };
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto manager = window_property(root, check);
    if (!manager || window_property(*manager, check) != manager) return false;

    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32) {
        const Atom* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == active;
    }
    if (data != nullptr) XFree(data);
    return found;
}

enum class Raised { asked_manager, raised, gone };

// Through the window manager where there is one, as a taskbar asks (source 2: on the user's behalf, which
// focus-stealing prevention lets through); without one, the window is raised and focused directly.
Raised raise_x11_window(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return Raised::gone;
    // The window may be going away with its program; that must not end this one with Xlib's error exit.
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    const bool there = XGetWindowAttributes(display, window, &attributes) != 0;
    Raised outcome = Raised::gone;
    if (there && manager_offers_active_window(display, root)) {
        outcome = Raised::asked_manager;
        // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): Xlib's events and their data are unions.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // NOLINTEND(cppcoreguidelines-pro-type-union-access)
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else if (there) {
        outcome = Raised::raised;
        XMapRaised(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return outcome;
}
#endif

enum class Waited { asked, now_first, no_window };

enum class Asked { asked, not_shown, wait };

// On X11 the first copy notes its window id in the lock file; on Wayland it takes a token over the session bus.
// `what_was_asked` says what this copy did, as that: whether the window comes forward is the desktop's to decide
// (sway marks it urgent, KWin marks it in the task bar, GNOME shows a notification).
Asked ask_first_to_come_up(int fd, bool wayland, std::optional<std::string>& token, const char*& what_was_asked) {
#if defined(QN_HAVE_X11)
    if (!wayland) {
        if (const auto window = read_window(fd)) {
            switch (raise_x11_window(*window)) {
                case Raised::asked_manager:
                    what_was_asked = "asked the window manager to bring its window to the front";
                    return Asked::asked;
                case Raised::raised:
                    what_was_asked = "its window was raised and given the focus";
                    return Asked::asked;
                case Raised::gone:
                    break;
            }
        }
        return Asked::wait;
    }
#endif
#if defined(QN_HAVE_WAYLAND)
    if (wayland) {
        // Once: a token is the compositor's to spend.
        if (!token) token = activation_token_for_new_copy();
        switch (ask_running_program_to_show_window(*token)) {
            case ShowAnswer::shown:
                what_was_asked = "asked the running copy to show its window";
                return Asked::asked;
            case ShowAnswer::not_ready:
                return Asked::wait;
            case ShowAnswer::not_shown:
            case ShowAnswer::no_bus:
                return Asked::not_shown;
        }
    }
#endif
    (void)fd;
    (void)token;
    (void)what_was_asked;
    return Asked::not_shown;
}

// The first copy may still be starting: its window id or its answer on the bus comes once its window is shown.
// It may also end meanwhile, and then this copy is the one to run.
Waited bring_first_to_front(int fd, const char*& what_was_asked) {
    const bool wayland = wayland_session();
    std::optional<std::string> token;
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_WAIT;
    while (true) {
        switch (ask_first_to_come_up(fd, wayland, token, what_was_asked)) {
            case Asked::asked:
                return Waited::asked;
            case Asked::not_shown:
                return Waited::no_window;
            case Asked::wait:
                break;
        }
        if (try_lock(fd)) return Waited::now_first;
        if (std::chrono::steady_clock::now() >= deadline) return Waited::no_window;
        std::this_thread::sleep_for(WINDOW_POLL);
    }
}

}  // namespace

std::string session_lock_name(const char* wayland_display, const char* x_display, bool wayland) {
    std::string session;
    if (wayland) {
        session = "wayland-";
        session += wayland_display != nullptr && *wayland_display != '\0' ? wayland_display : "wayland-0";
    } else {
        std::string display = x_display != nullptr ? x_display : "";
        // ":0" and ":0.0" are the same server: the screen does not make another session.
        const auto colon = display.rfind(':');
        if (colon != std::string::npos) {
            const auto dot = display.find('.', colon);
            if (dot != std::string::npos) display.erase(dot);
        }
        session = "x11-" + display;
    }
    std::string name = "quarnello-neon-";
    for (const char c : session) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        name += plain ? c : '_';
    }
    // A WAYLAND_DISPLAY may be a whole path; a long name is cut to what a file name may hold, with a hash of
    // the rest so that two long paths still differ.
    constexpr std::size_t LONGEST = 160;
    if (name.size() > LONGEST) {
        std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a, the same in every build
        for (const char c : session) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        name = name.substr(0, LONGEST - 17) + "-" + hex;
    }
    return name + ".lock";
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

void SingleInstance::publish_window(std::uintptr_t native_window) {
    if (fd_ < 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const std::string record = "x11 " + std::to_string(native_window) + "\n";
    if (::pwrite(fd_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
        // Later copies then find no window to bring up, and still end.
        std::cerr << "quarnello-neon: cannot note the window for later copies: "
                  << std::generic_category().message(errno) << "\n";
    }
}

std::optional<SingleInstance> claim_single_instance() {
    const auto dir = lock_dir();
    if (!dir) return SingleInstance(-1);
    // NOLINTBEGIN(concurrency-mt-unsafe): no thread runs yet, and nothing in the program changes its environment.
    const std::string path =
        *dir + "/" + session_lock_name(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), wayland_session());
    // NOLINTEND(concurrency-mt-unsafe)
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return SingleInstance(-1);
    auto holding = [&] {
        // A window id left by an earlier copy names a window that is gone, or worse, another program's.
        if (::ftruncate(fd, 0) != 0) std::cerr << "quarnello-neon: cannot clear " << path << "\n";
        return SingleInstance(fd);
    };
    if (try_lock(fd)) return holding();
    if (errno != EWOULDBLOCK) {
        ::close(fd);
        return SingleInstance(-1);
    }
    const char* what_was_asked = "";
    switch (bring_first_to_front(fd, what_was_asked)) {
        case Waited::now_first:
            return holding();
        case Waited::asked:
            std::cerr << "quarnello-neon: already running; " << what_was_asked << ".\n";
            break;
        case Waited::no_window:
            std::cerr << "quarnello-neon: already running.\n";
            break;
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace qn
