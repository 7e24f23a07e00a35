// Where a systemd user manager runs, the guardian asks it for a scope of its own, so that an out-of-memory daemon
// that ends the program's scope leaves it running. No user manager runs here: a stand-in answers on a private
// session bus, and the test reads the request the guardian made.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_process.h"
#include "platform/held_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qn::test {
namespace {

// What the test keeps of one request. Both members are copies, so they stay valid after the
// message they were read from is released.
struct ScopeRequest {
    std::string unit;
    std::vector<std::uint32_t> pids;
};

// The properties' PIDs, from a(sv).
std::vector<std::uint32_t> pids_in(DBusMessageIter& properties) {
    std::vector<std::uint32_t> pids;
    // Moves the caller's own iterator to the end of the array. Other properties are passed over,
    // and without a PIDs entry the result is empty.
    for (; dbus_message_iter_get_arg_type(&properties) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&properties)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&properties, &entry);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        if (std::strcmp(name, "PIDs") != 0) continue;
        DBusMessageIter variant;
        DBusMessageIter items;
        dbus_message_iter_recurse(&entry, &variant);
        // The type has to be checked here because a variant may carry a value of any type,
        // whatever the property is called.
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&variant, &items);
        for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_UINT32; dbus_message_iter_next(&items)) {
            dbus_uint32_t pid = 0;
            dbus_message_iter_get_basic(&items, &pid);
            pids.push_back(pid);
        }
    }
    return pids;
}

// Answers StartTransientUnit on `bus` as the user manager does, once, within `timeout`.
std::optional<ScopeRequest> answer_one_request(DBusConnection* bus, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits at most 50 ms for traffic, so the deadline is looked at again even on a silent
        // bus. It may return without a complete message, hence the null check below.
        dbus_connection_read_write(bus, 50);
        DBusMessage* message = dbus_connection_pop_message(bus);
        if (message == nullptr) continue;
        std::optional<ScopeRequest> request;
        // The signature check is what makes the unchecked reads below valid: unit name, mode, then
        // the array of properties.
        if (dbus_message_is_method_call(message, "org.freedesktop.systemd1.Manager", "StartTransientUnit") &&
            std::strcmp(dbus_message_get_signature(message), "ssa(sv)a(sa(sv))") == 0) {
            DBusMessageIter args;
            DBusMessageIter properties;
            dbus_message_iter_init(message, &args);
            const char* unit = nullptr;
            dbus_message_iter_get_basic(&args, &unit);
            dbus_message_iter_next(&args);
            // The first step went from the unit name to the mode, this one goes from the mode to
            // the properties.
            dbus_message_iter_next(&args);
            dbus_message_iter_recurse(&args, &properties);
            request = ScopeRequest{unit, pids_in(properties)};
            DBusMessage* reply = dbus_message_new_method_return(message);
            const char* job = "/org/freedesktop/systemd1/job/1";
            dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &job, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, reply, nullptr);
            // Sending only queues the reply. The test does not serve the bus again after this
            // call, so without the flush the caller could be left waiting.
            dbus_connection_flush(bus);
            dbus_message_unref(reply);
        }
        // A popped message belongs to this loop and is released whether or not it matched. Other
        // bus traffic is dropped this way and the wait goes on.
        dbus_message_unref(message);
        if (request) return request;
    }
    return std::nullopt;
}

TEST(GuardianScopeTest, AsksTheUserManagerForAScopeOfItsOwn) {
    TempDir dir;
    fs::create_directory(dir.path() / "systemd");  // how the guardian knows that a user manager runs
    const std::string address = "unix:path=" + (dir.path() / "bus").string();
    AppProcess daemon("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address},
                      dir.path());
    DBusConnection* bus = nullptr;
    // Opening fails until the daemon listens on its socket, so it is tried every 20 ms for up to
    // 10 s.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; bus == nullptr;) {
        DBusError error;
        dbus_error_init(&error);
        bus = dbus_connection_open_private(address.c_str(), &error);
        dbus_error_free(&error);
        // A connection opened by address has not said hello to the bus yet, and the bus grants no
        // name before that.
        if (bus != nullptr && dbus_bus_register(bus, nullptr) == 0) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            bus = nullptr;
        }
        ASSERT_TRUE(bus != nullptr || std::chrono::steady_clock::now() < deadline) << "the bus did not start";
        if (bus == nullptr) std::this_thread::sleep_for(20ms);
    }
    // The name is owned before the guardian is forked, so its call cannot arrive while nobody
    // answers to it.
    ASSERT_EQ(dbus_bus_request_name(bus, "org.freedesktop.systemd1", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);

    // The program's side: the shared record, the pipe whose end tells the guardian that the program is gone.
    const int record = memfd_create("record", 0);
    // A new memfd has size zero, and touching a mapped page beyond the end of the file would raise
    // SIGBUS.
    ASSERT_EQ(ftruncate(record, sizeof(HeldInput)), 0);
    void* shared = mmap(nullptr, sizeof(HeldInput), PROT_READ | PROT_WRITE, MAP_SHARED, record, 0);
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) HeldInput();
    int gone[2];
    int alive[2];
    ASSERT_EQ(pipe(gone), 0);
    ASSERT_EQ(pipe(alive), 0);
    // These strings are built before the fork, so the child only has to arrange descriptors and
    // call execve.
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
    const std::string bus_address = "DBUS_SESSION_BUS_ADDRESS=" + address;
    const std::string program = std::to_string(getpid());
    const pid_t guardian = fork();
    if (guardian == 0) {
        dup2(record, 3);
        dup2(gone[0], 4);
        dup2(alive[1], 5);
        char* argv[] = {const_cast<char*>("neon-guardian"), const_cast<char*>(program.c_str()), nullptr};
        // This replaces the whole environment: the guardian sees the test's folder and bus, not
        // those of the session running the test.
        char* envp[] = {const_cast<char*>(runtime.c_str()), const_cast<char*>(bus_address.c_str()), nullptr};
        execve(QN_GUARDIAN_PATH, argv, envp);
        _exit(127);
    }
    close(gone[0]);
    close(alive[1]);

    const std::optional<ScopeRequest> request = answer_one_request(bus, 10s);
    ASSERT_TRUE(request) << "the guardian asked for no scope";
    // execve keeps the process id, so a fork that returned 4242 must lead to
    // neon-guardian-4242.scope.
    EXPECT_EQ(request->unit, "neon-guardian-" + std::to_string(guardian) + ".scope");
    EXPECT_EQ(request->pids, std::vector<std::uint32_t>{static_cast<std::uint32_t>(guardian)});

    // The program goes: the guardian, which holds nothing, ends by itself.
    close(gone[1]);
    // If the guardian is never reaped, -1 stays. Its low seven bits are 127, not 0, so WIFEXITED
    // is false and a timeout fails the check below.
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(guardian, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(alive[0]);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

}  // namespace
}  // namespace qn::test
