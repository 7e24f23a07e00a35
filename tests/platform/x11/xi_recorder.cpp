/*
 * Records raw key and button events from the X server on a background thread. The constructor
 * selects the events and starts the thread, which stamps each recorded event, appends it under
 * mutex_, wakes waiters and then calls the sink if there is one. Callers read, clear or wait on
 * the same list under that mutex. The destructor signals an eventfd to end the thread's poll loop
 * and joins it before the display closes.
 */
#include "xi_recorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qn {

struct XiRecorder::Connection {
    Display* display = nullptr;
    int xi_opcode = 0;
    // Also closes the display when the XiRecorder constructor throws after opening it, since
    // connection_ is already built by then.
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

const char* xi_record_type_name(XiRecord::Type type) {
    switch (type) {
        case XiRecord::Type::key_press:
            return "key_press";
        case XiRecord::Type::key_release:
            return "key_release";
        case XiRecord::Type::button_press:
            return "button_press";
        case XiRecord::Type::button_release:
            return "button_release";
    }
    return "?";
}

std::int64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so the product is computed in 64 bits: 5 s and 7 ns give
    // 5000000007.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

XiRecorder::XiRecorder(std::optional<std::string> display_name, Sink sink)
    : connection_(std::make_unique<Connection>()), sink_(std::move(sink)) {
    Display* display = XOpenDisplay(display_name ? display_name->c_str() : nullptr);
    if (!display) throw std::runtime_error("xi recorder: cannot open the X display");
    connection_->display = display;
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &connection_->xi_opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        throw std::runtime_error("xi recorder: the X server has no XInput 2");
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    // Master devices only: each event once, whichever slave (XTest, a keyboard) it came from.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Once this returns the server has taken the selection, so input made after construction is
    // reported.
    XSync(display, False);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::runtime_error("xi recorder: no eventfd");
    // Started last: the thread uses the connection and wake_fd_, and a throw before this point
    // leaves no thread to join.
    thread_ = std::thread([this] { run(); });
}

XiRecorder::~XiRecorder() {
    // An eventfd write takes exactly eight bytes; the nonzero counter makes wake_fd_ readable and
    // ends the poll.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
    thread_.join();
    // Closed only after the join, while the thread can no longer be polling it.
    close(wake_fd_);
}

void XiRecorder::run() {
    Display* display = connection_->display;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
        // Drain Xlib's queue before polling: events it has already read from the socket would not
        // make the descriptor readable again.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // The stamp is the time this thread took the event from the queue, on the monotonic
            // clock, not the server's event time.
            std::int64_t now = monotonic_now_ns();
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != connection_->xi_opcode ||
                !XGetEventData(display, cookie)) {
                continue;
            }
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            std::optional<XiRecord::Type> type;
            switch (cookie->evtype) {
                case XI_RawKeyPress:
                    type = XiRecord::Type::key_press;
                    break;
                case XI_RawKeyRelease:
                    type = XiRecord::Type::key_release;
                    break;
                case XI_RawButtonPress:
                    type = XiRecord::Type::button_press;
                    break;
                case XI_RawButtonRelease:
                    type = XiRecord::Type::button_release;
                    break;
                default:
                    break;
            }
            if (type) {
                XiRecord record{*type, static_cast<unsigned>(raw->detail), now};
                {
                    // The lock ends before the sink runs, so a sink may call records() without
                    // deadlocking. The sink runs on this thread and delays further recording.
                    std::lock_guard lock(mutex_);
                    records_.push_back(record);
                }
                changed_.notify_all();
                if (sink_) sink_(record);
            }
            XFreeEventData(display, cookie);
        }
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // A wake-up ends the loop even if X events arrived with it; those stay unrecorded.
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    }
}

std::vector<XiRecord> XiRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void XiRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

// `done` runs with mutex_ held, so it should judge the vector it is given and not call records()
// or clear(). Older records count too: a condition already met returns true at once, and a timeout
// returns its last verdict.
bool XiRecorder::wait_for(const std::function<bool(const std::vector<XiRecord>&)>& done,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(records_); });
}

}  // namespace qn
