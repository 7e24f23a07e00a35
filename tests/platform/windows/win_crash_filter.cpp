// Compiled into every test executable of a Windows build (see CMakeLists.txt).
#include <windows.h>

#include <cstdio>

namespace {

// Under Wine an unhandled exception opens the debugger and hangs the test; with the debugger switched off the
// process may even exit 0. Either way a crash must end the test as a failure, at once.
LONG WINAPI exit_on_unhandled_exception(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "Unhandled exception 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
                 info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Before main, so that a crash during GoogleTest's own set-up or test discovery is caught too.
const bool crash_filter_installed = [] {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(exit_on_unhandled_exception);
    return true;
}();

}  // namespace
