#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qn {

// One copy of the program per desktop session. The first copy holds a lock for its whole run; a copy started
// while it runs asks for the running window to be brought to the front and ends, so no two copies ever answer the same
// start key. The lock goes with the process, however it ends.
class SingleInstance {
public:
    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Called once the window is shown, with its native id: where later copies find the window to bring up.
    void publish_window(std::uintptr_t native_window);

private:
    friend std::optional<SingleInstance> claim_single_instance();
#if defined(_WIN32)
    explicit SingleInstance(void* mutex) : mutex_(mutex) {}
    void* mutex_ = nullptr;
#else
    explicit SingleInstance(int fd) : fd_(fd) {}
    int fd_ = -1;
#endif
};

// Takes the session's lock before any display connection or toolkit work, so that the first copy starts as fast
// as before. When another copy holds it, asks the desktop to bring that copy's window to the front and returns
// nothing: this copy is then to end with status 0. Where no lock can be had at all, the program starts as before.
std::optional<SingleInstance> claim_single_instance();

#if !defined(_WIN32)
// The lock's file name for a session: the display the window goes to, made fit for a file name. Separate displays
// (and so parallel test sessions) never share it.
std::string session_lock_name(const char* wayland_display, const char* x_display, bool wayland);
#endif

}  // namespace qn
