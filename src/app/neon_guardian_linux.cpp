// neon-guardian: the program's guardian (app/guardian.h), a process of its own in a session of its own and, where
// a systemd user manager runs, in a scope of its own, so that a kill of the program's process group, session or
// scope (a desktop's out-of-memory daemon ends the whole scope) leaves it running to let go of what was held.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/guardian_fds_linux.h"
#include "platform/held_input.h"
#include "platform/wayland/leftover_release.h"

namespace qn {
namespace {

// How often a held record looks at whether the program is stopped (SIGSTOP): only while something is held.
constexpr int STOP_LOOK_MS = 50;
constexpr int SCOPE_REPLY_TIMEOUT_MS = 2000;

struct ConnectionClose {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};

bool append_property(DBusMessageIter& properties, const char* name, int type, const char* signature, const void* value,
                     bool array) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter items;
    bool ok = dbus_message_iter_open_container(&properties, DBUS_TYPE_STRUCT, nullptr, &entry) != 0 &&
              dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name) != 0 &&
              dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant) != 0;
    if (!ok) return false;
    if (array) {
        ok = dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, signature + 1, &items) != 0 &&
             dbus_message_iter_append_basic(&items, type, value) != 0 &&
             dbus_message_iter_close_container(&variant, &items) != 0;
    } else {
        ok = dbus_message_iter_append_basic(&variant, type, value) != 0;
    }
    return ok && dbus_message_iter_close_container(&entry, &variant) != 0 &&
           dbus_message_iter_close_container(&properties, &entry) != 0;
}

// Asks the systemd user manager for a scope of our own (as `systemd-run --user --scope` does), where one runs: its
// runtime folder is there. Best effort: without systemd the session of our own is what protects us.
void move_to_own_scope() {
    // NOLINTBEGIN(concurrency-mt-unsafe): the guardian has one thread.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat manager {};
    if (runtime == nullptr || stat((std::string(runtime) + "/systemd").c_str(), &manager) != 0) return;
    // Without an address libdbus would start a bus of its own (X11 autolaunch).
    const bool bus_known = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ||
                           access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
    // NOLINTEND(concurrency-mt-unsafe)
    if (!bus_known) return;
    DBusError error;
    dbus_error_init(&error);
    const std::unique_ptr<DBusConnection, ConnectionClose> bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
    dbus_error_free(&error);
    if (!bus) return;
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    const std::unique_ptr<DBusMessage, MessageUnref> call(
        dbus_message_new_method_call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", "StartTransientUnit"));
    if (!call) return;
    dbus_message_set_auto_start(call.get(), FALSE);
    const std::string unit = std::string(GUARDIAN_NAME) + "-" + std::to_string(getpid()) + ".scope";
    const char* unit_name = unit.c_str();
    const char* mode = "fail";
    const char* description = "Lets go of what Quarnello NEON held when it ends";
    const char* collect = "inactive-or-failed";
    const dbus_uint32_t pid = static_cast<dbus_uint32_t>(getpid());
    DBusMessageIter args;
    DBusMessageIter properties;
    DBusMessageIter aux;
    dbus_message_iter_init_append(call.get(), &args);
    const bool built = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &unit_name) != 0 &&
                       dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &mode) != 0 &&
                       dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(sv)", &properties) != 0 &&
                       append_property(properties, "PIDs", DBUS_TYPE_UINT32, "au", &pid, true) &&
                       append_property(properties, "Description", DBUS_TYPE_STRING, "s", &description, false) &&
                       append_property(properties, "CollectMode", DBUS_TYPE_STRING, "s", &collect, false) &&
                       dbus_message_iter_close_container(&args, &properties) != 0 &&
                       dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(sa(sv))", &aux) != 0 &&
                       dbus_message_iter_close_container(&args, &aux) != 0;
    if (!built) return;
    dbus_error_init(&error);
    const std::unique_ptr<DBusMessage, MessageUnref> reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), SCOPE_REPLY_TIMEOUT_MS, &error));
    dbus_error_free(&error);
}

// Stopped by SIGSTOP (or a terminal stop it did not catch): state T in /proc/PID/stat, after the name's ')'.
bool is_stopped(pid_t program) {
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T';
}

// The program cannot run, so the X server would keep its keys down and auto-repeat them into the focused window.
void let_go_for_stopped_program(pid_t program, HeldInput& record) {
    release_left_over(record);
    record.clear();
    record.note_released_for_program();
    // A SIGCONT that came while we let go found nothing to take up yet; one more tells it.
    if (!is_stopped(program)) kill(program, SIGCONT);
}

[[noreturn]] void guard(pid_t program, HeldInput& record) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point watch_until{};
    for (;;) {
        // Asleep until the program holds something or is gone; then a look every STOP_LOOK_MS while it holds, and
        // for a while after each wake-up (the program wakes us at most every GUARDIAN_WAKE_EVERY_MS).
        const bool stop_matters =
            record.backend() == HeldInput::Backend::x11 && (record.anything_held() || Clock::now() < watch_until);
        pollfd gone{GUARDIAN_PROGRAM_GONE_FD, POLLIN, 0};
        const int ready = poll(&gone, 1, stop_matters ? STOP_LOOK_MS : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready > 0) {
            char bytes[64];
            const ssize_t got = read(GUARDIAN_PROGRAM_GONE_FD, bytes, sizeof bytes);
            if (got == 0) break;  // every write end is closed: the program is gone
            if (got < 0 && errno != EINTR && errno != EAGAIN) break;
            watch_until = Clock::now() + std::chrono::milliseconds(GUARDIAN_WATCH_MS);
            continue;
        }
        if (is_stopped(program) && record.anything_held()) let_go_for_stopped_program(program, record);
    }
    if (record.anything_held()) release_left_over(record);
    _exit(0);
}

}  // namespace
}  // namespace qn

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char* end = nullptr;
    const long program = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || program <= 1) return 2;
    // A Ctrl+C, a hang-up or an end request is meant for the program; the guardian ends when the program has.
    for (int signal_number : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        std::signal(signal_number, SIG_IGN);
    }
    close_range(qn::GUARDIAN_ALIVE_FD + 1, ~0U, 0);
    void* shared = mmap(nullptr, sizeof(qn::HeldInput), PROT_READ | PROT_WRITE, MAP_SHARED, qn::GUARDIAN_RECORD_FD, 0);
    if (shared == MAP_FAILED) return 1;
    close(qn::GUARDIAN_RECORD_FD);
    // Built by the program in the memory both map.
    auto& record = *static_cast<qn::HeldInput*>(shared);
    qn::move_to_own_scope();
    qn::guard(static_cast<pid_t>(program), record);
}
