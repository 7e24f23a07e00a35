#include <gtest/gtest.h>
#include <windows.h>

// Run on purpose by the ctest case win_crash_exits_non_zero, which expects this process to fail: it shows that a
// crash ends a test as a failure under Wine instead of hanging in the debugger or exiting 0.
TEST(CrashHandling, DISABLED_UnhandledExceptionEndsTheProcessWithFailure) {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}
