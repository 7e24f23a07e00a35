/*
 * Drives a window from outside its program: finds it by title, reads its pixels, sends it window
 * manager messages, and reads or moves the pointer. The search runs xdotool as a child process,
 * while the other window and pointer calls share the one Xlib connection that the constructor
 * opens. The id found by the search is what the grab, close and ping calls take. Close and ping
 * both send through send_protocol(), and ping() then reads the connection's events until its own
 * answer turns up.
 */
#include "x_session.h"

#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace qn::test {

std::string Screenshot::color_at(int x, int y) const {
    // Exactly '#', six digits and the terminating zero; grab() masks pixels to 24 bits, so
    // 0x00FF7F gives "#00FF7F" and nothing is cut off.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", at(x, y));
    return text;
}

std::uint32_t rgb(const char* color) { return static_cast<std::uint32_t>(std::stoul(color + 1, nullptr, 16)); }

XSession::XSession(std::string display_name)
    : display_name_(std::move(display_name)),
      display_(XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str())) {
    // A throw here skips the destructor, so XCloseDisplay() never gets a null display.
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the test display");
    }
}

XSession::~XSession() { XCloseDisplay(display_); }

std::optional<Window> XSession::wait_for_window(const std::string& title, std::chrono::milliseconds timeout) {
    // The child must search the same display as display_, hence the DISPLAY prefix; without a name
    // it inherits the variable. The anchors make the pattern cover the whole title, not a part of
    // it.
    const std::string command = (display_name_.empty() ? "" : "DISPLAY=" + display_name_ + " ") +
                                "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search runs at least once, even with a zero timeout. Only the first id printed is used.
    do {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        unsigned long id = 0;
        if (pipe && std::fscanf(pipe.get(), "%lu", &id) == 1) {
            return static_cast<Window>(id);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

Screenshot XSession::grab(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    Screenshot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    XImage* image = XGetImage(display_, window, 0, 0, shot.width, shot.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("XGetImage failed");
    }
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // Row by row, as Screenshot::at() indexes: with width 4, pixel (1, 2) is element 9.
            // The mask drops whatever lies above the 24 colour bits.
            shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return shot;
}

void XSession::send_protocol(Window window, const char* protocol, long cookie) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    // With format 32 Xlib takes the data as longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, protocol, False));
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window);
    event.xclient.data.l[3] = cookie;
    // With an empty event mask the server delivers to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XSession::request_close(Window window) { send_protocol(window, "WM_DELETE_WINDOW"); }

std::optional<std::chrono::nanoseconds> XSession::ping(Window window, std::chrono::milliseconds timeout) {
    // The answer goes to the root window, to whoever selected its structure events.
    if (!watching_root_) {
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, root, &attributes);
        // XSelectInput() replaces this client's mask, so the bits already selected are kept.
        XSelectInput(display_, root, attributes.your_event_mask | StructureNotifyMask);
        watching_root_ = true;
    }
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    // A fresh number per ping keeps a late answer to an earlier, timed-out ping from counting for
    // this one.
    const long cookie = ++pings_;
    const auto sent = std::chrono::steady_clock::now();
    send_protocol(window, "_NET_WM_PING", cookie);
    const auto deadline = sent + timeout;
    for (;;) {
        // Drain Xlib's queue before polling: events already read from the socket would not wake
        // poll(). Events that don't match are dropped.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[3] == cookie) {
                return std::chrono::steady_clock::now() - sent;
            }
        }
        // Rounded up, so 0.4 ms left polls for 1 ms instead of spinning with a timeout of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

unsigned XSession::pressed_buttons() {
    Window root = 0;
    Window child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
    // The mask also carries modifiers such as Shift, which are cut away here.
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

void XSession::move_pointer(int x, int y) {
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    // Waits until the server has handled the move, so what follows sees the pointer in its new
    // place.
    XSync(display_, False);
}

}  // namespace qn::test
