#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "app/crash_log.h"
#include "app/crash_log_file.h"
#include "app/fatal_signal.h"
#include "app/guardian.h"

namespace qn {
namespace {

constexpr std::array<int, 5> FATAL_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int MAX_FRAMES = 64;
// A stack overflow leaves no stack to handle its SIGSEGV on.
alignas(16) char alternate_stack[64 * 1024];
// The window program and its GNU build id, found at start-up: the stack's offsets belong to that very file, and
// the id finds its debug symbols (/usr/lib/debug/.build-id/) for a stripped build.
char program_path[1024] = "unknown";
char build_id[2 * 64 + 1] = "none";

void find_program_identity() {
    const ssize_t length = readlink("/proc/self/exe", program_path, sizeof program_path - 1);
    if (length > 0) program_path[length] = '\0';
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) -> int {
            // The first object is the program itself.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_NOTE) continue;
                // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader gives where the segment lies as a number.
                const char* at = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
                const char* end = at + segment.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const char* name = at + sizeof(ElfW(Nhdr));
                    const char* desc = name + ((note->n_namesz + 3) & ~3U);
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        static constexpr char HEX[] = "0123456789abcdef";
                        std::size_t out = 0;
                        for (std::size_t b = 0; b < note->n_descsz && out + 2 < sizeof build_id; ++b) {
                            const auto byte = static_cast<unsigned char>(desc[b]);
                            build_id[out++] = HEX[byte >> 4];
                            build_id[out++] = HEX[byte & 15];
                        }
                        build_id[out] = '\0';
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3U);
                }
            }
            return 1;
        },
        nullptr);
}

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
    write_text(fd, ".\nProgram: ");
    write_text(fd, program_path);
    write_text(fd, "\nBuild ID: ");
    write_text(fd, build_id);
    write_text(fd, "\nCall stack, innermost first (addresses as offsets into their file):\n");
    backtrace_symbols_fd(frames, count, fd);
}

extern "C" void on_fatal_signal(int signal_number) {
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    // The guardian lets go of what is held once the program is gone; one must be there to do it.
    start_guardian_for_fatal_end();
    // SIGPIPE is blocked here: a console on a closed pipe only fails these writes.
    write_text(STDOUT_FILENO, "\n");
    write_text(STDOUT_FILENO, CRASH_BANNER.data());
    write_text(STDOUT_FILENO, "\n");
    write_report(STDOUT_FILENO, signal_number, frames, count);
    write_text(STDOUT_FILENO, "\n");
    // Through a new file of its own, as the other failures: a log half written never replaces a whole one.
    CrashLogFile log;
    if (open_crash_log(log)) {
        write_report(log.fd, signal_number, frames, count);
        if (finish_crash_log(log) == 0 && log.folder[0] != '\0') {
            write_text(STDERR_FILENO, "The working folder cannot take the crash log; it is at ");
            write_text(STDERR_FILENO, log.log);
            write_text(STDERR_FILENO, "\n");
        }
    }
    // The handler was reset on entry: the signal, blocked until the handler returns, then ends the program.
    raise(signal_number);
}

}  // namespace

void catch_fatal_signals() {
    find_program_identity();
    prepare_crash_log_folders();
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
        sigaddset(&action.sa_mask, SIGPIPE);
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace qn
