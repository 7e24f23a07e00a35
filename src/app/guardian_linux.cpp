#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/guardian.h"
#include "app/guardian_fds_linux.h"
#include "platform/held_input.h"

namespace qn {
namespace {

// A guardian that ends this soon after its start, this many times in a row, cannot run here: no more tries.
constexpr auto QUICK_END = std::chrono::seconds(1);
constexpr int QUICK_ENDS_ALLOWED = 5;
// Above the numbers the guardian receives them at, so that no move onto its own number is asked of posix_spawn.
constexpr int KEPT_FD_FLOOR = 10;

struct Guardian {
    std::string path;
    std::string name = GUARDIAN_NAME;
    std::string program_pid;
    std::vector<std::string> environment;  // copied while the process had one thread
    std::vector<char*> argv;               // into the texts above, for a start from a signal handler
    std::vector<char*> envp;
    int record_fd = -1;
    int gone_read_fd = -1;
    int gone_write_fd = -1;
    HeldInput* record = nullptr;
};

Guardian guardian;
// Known alive from its start until the watcher sees it end.
std::atomic<bool> guardian_alive{false};

void wake_guardian() {
    // A clock read through the vDSO costs far less than the write and the guardian's wake-up it spares.
    static std::atomic<std::int64_t> last_wake_ms{0};
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::int64_t last = last_wake_ms.load(std::memory_order_relaxed);
    if (last != 0 && now - last < GUARDIAN_WAKE_EVERY_MS) return;
    last_wake_ms.store(now, std::memory_order_relaxed);
    const char byte = 1;
    // Non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(guardian.gone_write_fd, &byte, 1);
}

std::string own_folder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

int keep(int fd) {
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, KEPT_FD_FLOOR);
    close(fd);
    return kept;
}

// Starts a guardian in a session of its own; returns its pid and the read end of its alive pipe, or -1.
pid_t spawn_guardian(int& alive_read) {
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0) return -1;
    alive[1] = keep(alive[1]);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Nothing of the program's stays open there: a terminal or a pipe that waits for the program's output ends
    // with the program, not with the guardian.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, guardian.record_fd, GUARDIAN_RECORD_FD);
    posix_spawn_file_actions_adddup2(&actions, guardian.gone_read_fd, GUARDIAN_PROGRAM_GONE_FD);
    posix_spawn_file_actions_adddup2(&actions, alive[1], GUARDIAN_ALIVE_FD);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Its own session: a kill of the program's process group or session does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int failed =
        posix_spawn(&child, guardian.path.c_str(), &actions, &attributes, guardian.argv.data(), guardian.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(alive[1]);
    if (failed != 0) {
        close(alive[0]);
        return -1;
    }
    alive_read = alive[0];
    return child;
}

// Sleeps on the guardian's alive pipe; one that ends early is reaped and started anew, so that a hold never lasts
// without one for longer than a start takes.
void watch_guardian(pid_t child, int alive_read) {
    pthread_setname_np(pthread_self(), "guardian-watch");
    int quick_ends = 0;
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        pollfd alive{alive_read, POLLIN, 0};
        while (poll(&alive, 1, -1) < 0 && errno == EINTR) {
        }
        guardian_alive.store(false);
        close(alive_read);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        quick_ends = std::chrono::steady_clock::now() - started < QUICK_END ? quick_ends + 1 : 0;
        if (quick_ends >= QUICK_ENDS_ALLOWED) return;
        child = spawn_guardian(alive_read);
        if (child < 0) return;
        guardian_alive.store(true);
    }
}

}  // namespace

void start_guardian() {
    guardian.path = own_folder() + "/" + GUARDIAN_NAME;
    if (access(guardian.path.c_str(), X_OK) != 0) return;  // then without a guardian
    const int record_fd = memfd_create("neon-held-input", MFD_CLOEXEC);
    if (record_fd < 0) return;
    void* shared = MAP_FAILED;
    if (ftruncate(record_fd, sizeof(HeldInput)) == 0) {
        shared = mmap(nullptr, sizeof(HeldInput), PROT_READ | PROT_WRITE, MAP_SHARED, record_fd, 0);
    }
    int gone[2];
    if (shared == MAP_FAILED || pipe2(gone, O_CLOEXEC) != 0) {
        if (shared != MAP_FAILED) munmap(shared, sizeof(HeldInput));
        close(record_fd);
        return;
    }
    auto* record = new (shared) HeldInput();
    guardian.record_fd = keep(record_fd);
    guardian.gone_read_fd = keep(gone[0]);
    guardian.gone_write_fd = keep(gone[1]);
    fcntl(guardian.gone_write_fd, F_SETFL, O_NONBLOCK);
    for (char** entry = environ; *entry != nullptr; ++entry) guardian.environment.emplace_back(*entry);
    for (std::string& entry : guardian.environment) guardian.envp.push_back(entry.data());
    guardian.envp.push_back(nullptr);
    guardian.program_pid = std::to_string(getpid());
    guardian.argv = {guardian.name.data(), guardian.program_pid.data(), nullptr};
    guardian.record = record;

    int alive_read = -1;
    const pid_t child = spawn_guardian(alive_read);
    if (child < 0) {
        munmap(shared, sizeof(HeldInput));
        for (int fd : {guardian.record_fd, guardian.gone_read_fd, guardian.gone_write_fd}) close(fd);
        return;
    }
    // The write end of the gone pipe and the read end kept for later guardians stay open, unused but for wake-ups,
    // for the rest of the program's life; the programs it may start do not inherit them.
    guardian_alive.store(true);
    std::thread(watch_guardian, child, alive_read).detach();
    set_hold_began_notifier(wake_guardian);
    install_program_held_input(record);
}

void start_guardian_for_fatal_end() {
    if (guardian.record == nullptr || guardian_alive.load() || !guardian.record->anything_held()) return;
    // _Fork runs no fork handlers and takes no lock: safe in a signal handler, whatever the crash interrupted.
    if (_Fork() != 0) return;
    setsid();
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    dup2(guardian.record_fd, GUARDIAN_RECORD_FD);
    dup2(guardian.gone_read_fd, GUARDIAN_PROGRAM_GONE_FD);
    close_range(GUARDIAN_PROGRAM_GONE_FD + 1, ~0U, 0);
    execve(guardian.path.c_str(), guardian.argv.data(), guardian.envp.data());
    _exit(127);
}

}  // namespace qn
