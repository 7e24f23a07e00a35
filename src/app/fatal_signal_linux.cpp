#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "app/crash_log.h"
#include "app/fatal_signal.h"

namespace qn {
namespace {

constexpr std::array<int, 5> FATAL_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int MAX_FRAMES = 64;
// A stack overflow leaves no stack to handle its SIGSEGV on.
alignas(16) char alternate_stack[64 * 1024];

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGSEGV:
            return "SIGSEGV (invalid memory access)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGFPE:
            return "SIGFPE (arithmetic error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGABRT:
            return "SIGABRT (aborted)";
        default:
            return "a fatal signal";
    }
}

// Only async-signal-safe calls from here on: write, open, rename, and backtrace, whose library was loaded before.
void write_text(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void write_report(int fd, int signal_number, void* const* frames, int count) {
    write_text(fd, "The program ended on ");
    write_text(fd, signal_name(signal_number));
    write_text(fd, ".\nCall stack, innermost first:\n");
    backtrace_symbols_fd(frames, count, fd);
}

extern "C" void on_fatal_signal(int signal_number) {
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    write_text(STDOUT_FILENO, "\n");
    write_text(STDOUT_FILENO, CRASH_BANNER.data());
    write_text(STDOUT_FILENO, "\n");
    write_report(STDOUT_FILENO, signal_number, frames, count);
    write_text(STDOUT_FILENO, "\n");
    // Through a file beside it, as the other failures: a log half written never replaces a whole one.
    static constexpr char TEMP_NAME[] = "quarnello_error_log.txt.new";
    const int fd = open(TEMP_NAME, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        write_report(fd, signal_number, frames, count);
        close(fd);
        rename(TEMP_NAME, CRASH_LOG_NAME.data());
    }
    // The handler was reset on entry: the signal, blocked until the handler returns, then ends the program.
    raise(signal_number);
}

}  // namespace

void catch_fatal_signals() {
    // backtrace() loads its unwinder on first use, which a signal handler must not do.
    void* warm[1];
    backtrace(warm, 1);
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    for (int signal_number : FATAL_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace qn
