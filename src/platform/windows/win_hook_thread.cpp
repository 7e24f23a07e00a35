#include "platform/windows/win_hook_thread.h"

namespace qn {

DWORD WinHookThread::start(Install install, OnMessage on_message, OnLost on_lost) {
    stop();
    stopping_ = false;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) return GetLastError();
    DWORD error = 0;
    thread_ =
        std::thread([this, &install, on_message = std::move(on_message), on_lost = std::move(on_lost), ready, &error] {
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
            BOOL got = 0;
            while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
                if (msg.hwnd == nullptr) {
                    on_message(msg);
                } else {
                    DispatchMessageW(&msg);
                }
            }
            const DWORD loop_error = got < 0 ? GetLastError() : 0;
            for (HHOOK hook : hooks) UnhookWindowsHookEx(hook);
            if (!stopping_ && on_lost) on_lost(loop_error);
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
    stopping_ = true;
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    thread_id_ = 0;
}

}  // namespace qn
