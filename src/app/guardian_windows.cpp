/*
 * Grows a buffer until the running executable's whole path fits, then passes it to
 * win_start_guardian.
 */
#include <windows.h>

#include <string>

#include "app/guardian.h"
#include "platform/windows/win_guardian.h"

namespace qn {

void start_guardian() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (length == 0) return;  // then without a guardian
        // A cut-off path returns the full buffer size: 260 of 260 retries with 520.
        if (length < exe.size()) {
            exe.resize(length);
            break;
        }
        exe.resize(exe.size() * 2);  // a long path
    }
    win_start_guardian(exe);
}

}  // namespace qn
