// A second copy started while the program runs: it ends with status 0 and brings the running window to the front,
// and the start key then clicks at one copy's rate.
#include <X11/Xatom.h>

#include <cstdio>

#include "key_window_fixture.h"

namespace qn::test {
namespace {

// Where `window` lies among the root's children, bottom first; -1 when it is none of them.
int stacking_place(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return -1;
    }
    int place = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == window) {
            place = static_cast<int>(i);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return place;
}

Window focus_of(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

int visible_windows_titled(const std::string& title) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").c_str(), "r"), pclose);
    int count = 0;
    unsigned long id = 0;
    while (pipe && std::fscanf(pipe.get(), "%lu", &id) == 1) {
        ++count;
    }
    return count;
}

class SecondCopyTest : public KeyCaptureWindowTest {
protected:
    void TearDown() override {
        if (cover_ != 0) {
            XDestroyWindow(x_->display(), cover_);
            XSync(x_->display(), False);
        }
        KeyCaptureWindowTest::TearDown();
    }

    // Another program's window over ours, with the keyboard focus: where the person was working when they started
    // the program once more.
    void cover_the_window() {
        Display* d = x_->display();
        cover_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1000, 700, 0, 0, 0xFFFFFF);
        XStoreName(d, cover_, "another program");
        XMapRaised(d, cover_);
        XSync(d, False);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        bool viewable = false;
        while (!viewable && std::chrono::steady_clock::now() < deadline) {
            XWindowAttributes attributes{};
            viewable = XGetWindowAttributes(d, cover_, &attributes) != 0 && attributes.map_state == IsViewable;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(viewable);
        XSetInputFocus(d, cover_, RevertToParent, CurrentTime);
        XSync(d, False);
        ASSERT_GT(stacking_place(d, cover_), stacking_place(d, window_));
        ASSERT_EQ(focus_of(d), cover_);
    }

    // The program's window above the cover and with the focus, within a few seconds.
    bool window_in_front() {
        Display* d = x_->display();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            if (stacking_place(d, window_) > stacking_place(d, cover_) && focus_of(d) == window_) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    Window cover_ = 0;
};

TEST_F(SecondCopyTest, EndsWithStatusZeroAndTheFirstComesToTheFront) {
    ASSERT_NO_FATAL_FAILURE(cover_the_window());

    TempDir second_dir;
    AppProcess second(QN_APP_PATH, {}, second_dir.path());
    const std::optional<int> status = second.wait_exit(15s);
    ASSERT_TRUE(status) << "the second copy still runs, or was killed by signal " << second.signal() << "\n"
                        << second.err();
    EXPECT_EQ(*status, 0) << second.err();
    // No window manager: the copy raised and focused the window itself, and says that.
    EXPECT_NE(second.err().find("already running; its window was raised and given the focus"), std::string::npos)
        << second.err();
    EXPECT_TRUE(window_in_front()) << "the running window stays behind the other program's";
    EXPECT_EQ(visible_windows_titled(TITLE), 1);
    EXPECT_TRUE(app_->running());

    // One copy answers F6: ten clicks a second at the 100 ms default, not twenty.
    recorder_->clear();
    key("F6");
    ASSERT_TRUE(recorder_->wait_for([](const std::vector<XiRecord>& r) { return left_presses(r) >= 1; }, 5s))
        << app_->err();
    std::this_thread::sleep_for(300ms);
    recorder_->clear();
    std::this_thread::sleep_for(2s);
    const int clicks = left_presses(recorder_->records());
    EXPECT_GE(clicks, 12) << "the run stopped or slowed down";
    EXPECT_LE(clicks, 30) << "more than one copy clicks";
    expect_f7_stops();
}

// The first copy ends while later ones come and go: then the next start is the one that runs.
TEST_F(SecondCopyTest, AfterTheFirstEndsTheNextStartRuns) {
    x_->request_close(window_);
    ASSERT_EQ(app_->wait_exit(10s), std::optional<int>(0));

    TempDir next_dir;
    AppProcess next(QN_APP_PATH, {}, next_dir.path());
    const std::optional<Window> window = x_->wait_for_window(TITLE, 20s);
    ASSERT_TRUE(window) << "the next start shows no window\n" << next.err();
    EXPECT_TRUE(next.running());
    x_->request_close(*window);
    EXPECT_EQ(next.wait_exit(10s), std::optional<int>(0));
}

// With an EWMH window manager the second copy leaves the raising to it, and asks as a taskbar does, which
// focus-stealing prevention lets through. The manager here is the test itself, announced on the root window.
class SecondCopyUnderAWindowManagerTest : public SecondCopyTest {
protected:
    void TearDown() override {
        Display* d = x_ ? x_->display() : nullptr;
        if (d != nullptr && manager_ != 0) {
            XDeleteProperty(d, DefaultRootWindow(d), atom("_NET_SUPPORTING_WM_CHECK"));
            XDeleteProperty(d, DefaultRootWindow(d), atom("_NET_SUPPORTED"));
            XDestroyWindow(d, manager_);
            XSync(d, False);
        }
        SecondCopyTest::TearDown();
    }

    Atom atom(const char* name) { return XInternAtom(x_->display(), name, False); }

    void announce_manager() {
        Display* d = x_->display();
        const Window root = DefaultRootWindow(d);
        manager_ = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
        for (Window w : {root, manager_}) {
            XChangeProperty(d, w, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&manager_), 1);
        }
        Atom supported[] = {atom("_NET_SUPPORTED"), atom("_NET_ACTIVE_WINDOW")};
        XChangeProperty(d, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(supported), 2);
        XSelectInput(d, root, SubstructureNotifyMask);
        XSync(d, False);
    }

    // The _NET_ACTIVE_WINDOW request that reached the root, if one did.
    std::optional<XClientMessageEvent> active_window_request(std::chrono::milliseconds within) {
        Display* d = x_->display();
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            while (XPending(d) > 0) {
                XEvent event{};
                XNextEvent(d, &event);
                if (event.type == ClientMessage && event.xclient.message_type == atom("_NET_ACTIVE_WINDOW")) {
                    return event.xclient;
                }
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    Window manager_ = 0;
};

TEST_F(SecondCopyUnderAWindowManagerTest, AsksTheManagerToActivateTheRunningWindow) {
    ASSERT_NO_FATAL_FAILURE(announce_manager());
    TempDir second_dir;
    AppProcess second(QN_APP_PATH, {}, second_dir.path());
    const std::optional<int> status = second.wait_exit(15s);
    ASSERT_TRUE(status) << second.err();
    EXPECT_EQ(*status, 0) << second.err();
    // What was asked, not what the manager may make of it.
    EXPECT_NE(second.err().find("already running; asked the window manager to bring its window to the front"),
              std::string::npos)
        << second.err();
    const std::optional<XClientMessageEvent> request = active_window_request(2s);
    ASSERT_TRUE(request) << "no _NET_ACTIVE_WINDOW request reached the root window\n" << second.err();
    EXPECT_EQ(request->window, window_);
    EXPECT_EQ(request->format, 32);
    EXPECT_EQ(request->data.l[0], 2) << "asked as on the user's behalf";
    EXPECT_EQ(visible_windows_titled(TITLE), 1);
}

}  // namespace
}  // namespace qn::test
