#include "platform/windows/win_hook_thread.h"

namespace qn {

DWORD WinHookThread::start(Install install, OnMessage on_message) {
    stop();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) return GetLastError();
    DWORD error = 0;
    thread_ = std::thread([this, &install, on_message = std::move(on_message), ready, &error] {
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
        SetEvent(ready);  // `install`, `error` and `ready` belong to start() and are gone after this
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr) {
                on_message(msg);
            } else {
                DispatchMessageW(&msg);
            }
        }
        for (HHOOK hook : hooks) UnhookWindowsHookEx(hook);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (error != 0) {
        thread_.join();
        thread_id_ = 0;
    }
    return error;
}

void WinHookThread::stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    thread_id_ = 0;
}

}  // namespace qn
