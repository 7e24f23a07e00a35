#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace qn {

// A thread with a message queue that installs low-level hooks and pumps messages until stop(). Low-level hooks
// are called on the thread that installed them, from inside its message loop, so the loop is what keeps them
// alive; it ends through a posted WM_QUIT.
class WinHookThread {
public:
    // Runs on the new thread once its queue exists: installs the hooks and returns them, or returns none and
    // leaves the cause in GetLastError().
    using Install = std::function<std::vector<HHOOK>()>;
    // Thread messages (no window) that reach the loop, other than WM_QUIT.
    using OnMessage = std::function<void(const MSG&)>;
    // Runs on the thread when its loop ends without stop(): the queue failed or someone else ended it. The
    // argument is GetLastError() of the failed GetMessage, or 0.
    using OnLost = std::function<void(DWORD error)>;

    WinHookThread() = default;
    ~WinHookThread() { stop(); }
    WinHookThread(const WinHookThread&) = delete;
    WinHookThread& operator=(const WinHookThread&) = delete;

    // Returns 0 once the hooks are in, or the error of the failed install (the thread has then ended).
    // A running thread is stopped first.
    DWORD start(Install install, OnMessage on_message, OnLost on_lost = {});
    // Unhooks and joins. Safe to call more than once and when never started.
    void stop();
    DWORD thread_id() const { return thread_id_; }

private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_ = 0;
    std::atomic<bool> stopping_ = false;
};

}  // namespace qn
