#pragma once

namespace qn {

// A native crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the banner and the crash log with the signal and
// the call stack, as far as a signal handler can safely write, and then ends the program by that signal: non-zero
// for the shell, and the guardian lets go of what was held. Elsewhere than on Linux it does nothing.
void catch_fatal_signals();

}  // namespace qn
