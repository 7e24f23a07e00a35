/*
 * Gives hooks a thread of their own and renews them after a stall. start() hands the callbacks to
 * a new thread and blocks until the first install has succeeded or failed. From then on run()
 * pumps messages and calls reinstall() when the loop was held up. hooks_ is shared with callers of
 * hooks(), so it is touched only under hooks_mutex_. The thread itself unhooks after its loop;
 * stop() ends that loop and joins.
 */
#include "platform/windows/win_hook_thread.h"

namespace qn {

DWORD WinHookThread::start(Install install, OnMessage on_message, OnLost on_lost) {
    stop();
    stopping_ = false;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) return GetLastError();
    DWORD error = 0;
    thread_ = std::thread([this, install = std::move(install), on_message = std::move(on_message),
                           on_lost = std::move(on_lost), ready, &error] {
        // The first PeekMessage gives the thread its queue, so a WM_QUIT posted from now on is kept.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        thread_id_ = GetCurrentThreadId();
        std::vector<HHOOK> hooks = install();
        if (hooks.empty()) {
            error = GetLastError() != 0 ? GetLastError() : ERROR_HOOK_NOT_INSTALLED;
            SetEvent(ready);
            return;
        }
        {
            std::lock_guard lock(hooks_mutex_);
            hooks_ = std::move(hooks);
        }
        SetEvent(ready);  // `error` and `ready` belong to start() and are gone after this
        run(install, on_message, on_lost);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (error != 0) {
        // The thread returned without entering run(); joining it leaves thread_ empty, so a later
        // stop() returns at once.
        thread_.join();
        thread_id_ = 0;
    }
    return error;
}

void WinHookThread::run(const Install& install, const OnMessage& on_message, const OnLost& on_lost) {
    const UINT_PTR timer = SetTimer(nullptr, 0, TICK_MS, nullptr);
    DWORD last_tick = GetTickCount();
    DWORD lost_error = 0;
    bool lost = false;
    MSG msg;
    BOOL got = 0;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        const DWORD taken = GetTickCount();
        bool stalled = false;
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == timer) {
            // Ticks are due every 250 ms, so the limit is 450 ms: a gap of 460 ms reinstalls, one
            // of 400 ms does not.
            stalled = taken - last_tick > TICK_MS + STALL_MS;
            last_tick = taken;
        } else if (msg.hwnd == nullptr) {
            on_message(msg);
            stalled = GetTickCount() - taken > STALL_MS;
        } else {
            DispatchMessageW(&msg);
        }
        if (stalled && !reinstall(install)) {
            lost = true;
            lost_error = GetLastError() != 0 ? GetLastError() : ERROR_HOOK_NOT_INSTALLED;
            break;
        }
    }
    if (got < 0) {
        lost = true;
        lost_error = GetLastError();
    }
    if (timer != 0) KillTimer(nullptr, timer);
    std::vector<HHOOK> hooks;
    {
        std::lock_guard lock(hooks_mutex_);
        // Emptied before unhooking, so hooks() hands out no handle that is about to be removed.
        hooks.swap(hooks_);
    }
    for (HHOOK hook : hooks) UnhookWindowsHookEx(hook);
    // A WM_QUIT that did not come from stop() ends the loop with `lost` still false and is
    // reported as 0.
    if (!stopping_ && on_lost) on_lost(lost ? lost_error : 0);
}

bool WinHookThread::reinstall(const Install& install) {
    // The new hooks go in before the old come out, so no event slips past between the two sets.
    std::vector<HHOOK> fresh = install();
    if (fresh.empty()) return false;
    std::vector<HHOOK> old;
    {
        std::lock_guard lock(hooks_mutex_);
        old = std::exchange(hooks_, std::move(fresh));
    }
    // Fails for a hook that Windows has already removed; nothing else to do about that one.
    for (HHOOK hook : old) UnhookWindowsHookEx(hook);
    return true;
}

std::vector<HHOOK> WinHookThread::hooks() const {
    std::lock_guard lock(hooks_mutex_);
    return hooks_;
}

void WinHookThread::stop() {
    if (!thread_.joinable()) return;
    // Set before WM_QUIT is posted; otherwise run() could finish first and report a wanted stop as
    // a loss.
    stopping_ = true;
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    thread_id_ = 0;
}

}  // namespace qn
