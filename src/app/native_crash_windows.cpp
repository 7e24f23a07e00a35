#include <windows.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/call_stack.h"
#include "app/crash_log.h"
#include "app/native_crash.h"

namespace qn {
namespace {

constexpr std::size_t MAX_FRAMES = 128;

ReleaseHeldInput g_release_held = nullptr;
std::atomic<bool> g_crashed = false;

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "Access violation";
        case EXCEPTION_IN_PAGE_ERROR:
            return "In-page error";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "Illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "Privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "Integer division by zero";
        case EXCEPTION_INT_OVERFLOW:
            return "Integer overflow";
        case EXCEPTION_STACK_OVERFLOW:
            return "Stack overflow";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "Array bounds exceeded";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "Misaligned data";
        case EXCEPTION_BREAKPOINT:
            return "Breakpoint";
        case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN, also raised by abort() and __fastfail
            return "Stack buffer overrun or fast fail";
        default:
            return (code & 0xF0000000u) == 0xC0000000u ? "Hardware or system exception" : "Unhandled exception";
    }
}

// The failure's kind and message: what happened, where, and for an access violation which address was touched.
std::string what_happened(const EXCEPTION_RECORD& record) {
    char text[256];
    std::snprintf(text, sizeof text, "%s (exception 0x%08lX)", exception_name(record.ExceptionCode),
                  static_cast<unsigned long>(record.ExceptionCode));
    std::string what = text;
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR access = record.ExceptionInformation[0];
        const char* verb = access == 0 ? "reading" : access == 8 ? "executing" : "writing";
        std::snprintf(text, sizeof text, ": %s address 0x%" PRIxPTR, verb,
                      static_cast<std::uintptr_t>(record.ExceptionInformation[1]));
        what += text;
    }
    what += " at " + describe_call(static_cast<const char*>(record.ExceptionAddress) + 1).text;
    return what;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    // A second failure while this one is handled (in the log writing, say): end at once, nothing more to do.
    if (g_crashed.exchange(true)) TerminateProcess(GetCurrentProcess(), code);
    // First, as it matters most and needs least: a key or button left down stays down after the process is gone.
    if (g_release_held != nullptr) g_release_held();
    try {
        report_failure(describe_failure(call_stack_of_context(info->ContextRecord, MAX_FRAMES),
                                        what_happened(*info->ExceptionRecord)));
    } catch (...) {
        // The heap or the console may be what broke; what is held is released already.
    }
    // Not ExitProcess: static destructors and DLL detach code would run in a process whose state is broken.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Runs on a thread of its own that the system starts. Returning FALSE hands the event on to the default handler,
// which ends the process as it always does for it.
BOOL WINAPI on_console_control(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (g_release_held != nullptr) g_release_held();
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void install_native_crash_handlers(ReleaseHeldInput release_held) {
    g_release_held = release_held;
    // No "program stopped working" dialog that would wait for a click before the process ends.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(on_unhandled_exception);
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

}  // namespace qn
