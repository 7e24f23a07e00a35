#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>

#include "app/guardian.h"
#include "platform/held_input.h"
#include "platform/wayland/leftover_release.h"

namespace qn {
namespace {

constexpr int PROGRAM_GONE_FD = 3;

[[noreturn]] void guard(int program_gone, const HeldInput& record) {
    prctl(PR_SET_NAME, "neon-guardian");
    // A Ctrl+C or a hang-up is meant for the program; the guardian ends when the program has.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing of the program's stays open here: a terminal or a pipe that waits for the program's output ends
    // with the program, not with the guardian.
    if (program_gone != PROGRAM_GONE_FD) {
        dup2(program_gone, PROGRAM_GONE_FD);
        close(program_gone);
    }
    close_range(PROGRAM_GONE_FD + 1, ~0U, 0);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    char byte = 0;
    // The program never writes: the read ends when its end of the pipe closes, that is when it is gone.
    while (read(PROGRAM_GONE_FD, &byte, 1) < 0 && errno == EINTR) {
    }
    if (record.anything_held()) release_left_over(record);
    _exit(0);
}

}  // namespace

void start_guardian() {
    void* shared = mmap(nullptr, sizeof(HeldInput), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    auto* record = new (shared) HeldInput();
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        munmap(shared, sizeof(HeldInput));
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[1]);
        guard(pipe_fds[0], *record);
    }
    close(pipe_fds[0]);
    if (child < 0) {
        close(pipe_fds[1]);
        munmap(shared, sizeof(HeldInput));
        return;
    }
    // The write end stays open, unused, for the rest of the program's life; the exec'd programs it may start
    // do not inherit it.
    install_program_held_input(record);
}

}  // namespace qn
