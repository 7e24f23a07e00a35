#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qn {

// A thread with a message queue that installs low-level hooks and pumps messages until stop(). Low-level hooks
// are called on the thread that installed them, from inside its message loop, so the loop is what keeps them
// alive; it ends through a posted WM_QUIT.
//
// Windows removes a low-level hook without a word when its thread keeps a call waiting longer than the system's
// time-out (LowLevelHooksTimeout, at most a second). The thread cannot ask whether its hook is still in, so after
// any stretch in which it may have kept a call waiting (one message that took long, or a tick of its timer that
// came late because the thread did not run) it installs the hooks again and removes the old ones.
class WinHookThread {
public:
    // Runs on the thread once its queue exists, and again for every re-installation: installs the hooks and
    // returns them, or returns none and leaves the cause in GetLastError().
    using Install = std::function<std::vector<HHOOK>()>;
    // Thread messages (no window) that reach the loop, other than WM_QUIT and the thread's timer.
    using OnMessage = std::function<void(const MSG&)>;
    // Runs on the thread when its loop ends without stop(): the queue failed, someone else ended it, or the hooks
    // could not be installed again. The argument is the error of the failed call, or 0.
    using OnLost = std::function<void(DWORD error)>;

    // Longer than this without the loop answering, and the hooks may be gone.
    static constexpr DWORD STALL_MS = 200;
    static constexpr DWORD TICK_MS = 250;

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
    // The hooks in place now.
    std::vector<HHOOK> hooks() const;

private:
    void run(const Install& install, const OnMessage& on_message, const OnLost& on_lost);
    // Installs anew and removes the old hooks; false (the old ones kept) when the new ones were refused.
    bool reinstall(const Install& install);

    std::thread thread_;
    std::atomic<DWORD> thread_id_ = 0;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex hooks_mutex_;
    std::vector<HHOOK> hooks_;
};

}  // namespace qn
