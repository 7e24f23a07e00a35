#pragma once

// A desktop as people have it: a private X server (-noreset) with a real window manager on it, and a window of
// another program that records what reaches it while it has the focus.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_process.h"

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>

namespace qn::test {

// For the whole test program: Xvfb, and the window manager that QN_TEST_WM names ("openbox" or "xfwm4") with its
// default bindings, on a session bus of its own (Xfce's settings live on it). DISPLAY points at the server for
// everything the tests start.
class WindowManagerSession : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static const std::string& name();

private:
    std::unique_ptr<PrivateXServer> server_;
    pid_t bus_ = -1;
    pid_t wm_ = -1;
};

// One event that reached the probe window.
struct ProbeEvent {
    enum class Type { press, release, focus_in, focus_out };
    Type type;
    unsigned keycode = 0;
    KeySym keysym = 0;  // as the window reads it then: through the layout and modifiers of the moment
};

// The window of another program, as xev would show it: every key press and release and focus change that
// reaches it, read on the test's thread.
class ProbeWindow {
public:
    ProbeWindow();
    ~ProbeWindow();
    ProbeWindow(const ProbeWindow&) = delete;
    ProbeWindow& operator=(const ProbeWindow&) = delete;

    // Asks the window manager to give it the focus, as a click on its title would; false if it never came.
    bool activate();
    // Reads what arrived until `done` holds for all events so far; false after `timeout`.
    bool wait_for(const std::function<bool(const std::vector<ProbeEvent>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<ProbeEvent> events();
    Window window() const { return window_; }

private:
    void read();

    Display* display_ = nullptr;
    Window window_ = 0;
    std::vector<ProbeEvent> events_;
};

int count(const std::vector<ProbeEvent>& events, ProbeEvent::Type type, KeySym keysym);

}  // namespace qn::test
