#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::test {

// What a window shows on the screen, read back from the X server.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::string color_at(int x, int y) const;  // "#RRGGBB"
};

std::uint32_t rgb(const char* color);  // "#RRGGBB" to 0xRRGGBB

// The test's own connection to the display in DISPLAY.
class XSession {
public:
    // The display in DISPLAY, or the one named.
    explicit XSession(std::string display_name = {});
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The mapped top-level window titled `title`, as xdotool finds it, once it appears.
    std::optional<Window> wait_for_window(const std::string& title, std::chrono::milliseconds timeout);
    Screenshot grab(Window window);
    // The window manager's close request (WM_DELETE_WINDOW), as the title bar's close button sends it.
    void request_close(Window window);
    // How long the window takes to answer a _NET_WM_PING (what a window manager asks before it calls a window
    // "not responding"): its toolkit answers from the thread that handles its events. Nothing within `timeout`:
    // no answer.
    std::optional<std::chrono::nanoseconds> ping(Window window, std::chrono::milliseconds timeout);
    // Mouse buttons the server holds down, as XQueryPointer's button mask bits.
    unsigned pressed_buttons();
    void move_pointer(int x, int y);
    Display* display() const { return display_; }

private:
    // A WM_PROTOCOLS message `protocol` to `window`; `cookie` rides along in its fourth field.
    void send_protocol(Window window, const char* protocol, long cookie = 0);

    std::string display_name_;
    Display* display_ = nullptr;
    long pings_ = 0;
    bool watching_root_ = false;  // for the answers to ping()
};

}  // namespace qn::test
