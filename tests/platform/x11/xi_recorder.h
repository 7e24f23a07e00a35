#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qn {

// One input event as it reached the X server, seen through XInput2 raw events of the master devices.
struct XiRecord {
    enum class Type { key_press, key_release, button_press, button_release };
    Type type;
    unsigned detail;            // keycode or button number
    std::int64_t monotonic_ns;  // CLOCK_MONOTONIC at receipt; the server's own times have only milliseconds
};

const char* xi_record_type_name(XiRecord::Type type);
std::int64_t monotonic_now_ns();

// Records what reaches the server, on a connection and a thread of its own. Works as an outside observer
// for tests and benchmarks: it sees synthesized input (XTest) and xdotool alike.
class XiRecorder {
public:
    using Sink = std::function<void(const XiRecord&)>;

    // Connects and selects the events; once the constructor returns, every later event is recorded.
    // Throws std::runtime_error when the display or XInput 2 is missing. `sink`, if given, is called on the
    // recorder's thread for each event as well.
    explicit XiRecorder(std::optional<std::string> display_name = std::nullopt, Sink sink = nullptr);
    ~XiRecorder();
    XiRecorder(const XiRecorder&) = delete;
    XiRecorder& operator=(const XiRecorder&) = delete;

    std::vector<XiRecord> records() const;
    void clear();
    // Waits until `done` holds for the records so far, or the timeout passes; returns whether it held.
    bool wait_for(const std::function<bool(const std::vector<XiRecord>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    void run();

    struct Connection;
    std::unique_ptr<Connection> connection_;
    Sink sink_;
    int wake_fd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<XiRecord> records_;
    std::thread thread_;
};

}  // namespace qn
