#include "platform/wayland/key_command.h"

#include <dbus/dbus.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "platform/wayland/key_relay_names.h"
#include "platform/wayland/session_type.h"

namespace qn {
namespace {

struct ErrorGuard {
    DBusError error{};
    ErrorGuard() { dbus_error_init(&error); }
    ~ErrorGuard() { dbus_error_free(&error); }
    ErrorGuard(const ErrorGuard&) = delete;
    ErrorGuard& operator=(const ErrorGuard&) = delete;
    bool is(const char* name) const { return dbus_error_has_name(&error, name) != 0; }
};

struct ConnectionClose {
    void operator()(DBusConnection* c) const { dbus_connection_unref(c); }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};

constexpr int REPLY_TIMEOUT_MS = 5000;
// Ours, for a text that libdbus will not send (not UTF-8); it never goes over the bus.
constexpr char NOT_SENDABLE_ERROR[] = "example.quarnello.neon.Error.NotSendable";

using Reply = std::unique_ptr<DBusMessage, MessageUnref>;

// One call with one text argument to the running program, on a private connection, so libdbus leaves the
// process's exit alone. Null with `failure` set when there is no bus, no such program, or it refused; `no_bus`
// tells the first. Nothing starts the program for a call: only a running one answers.
Reply call_running_program(const char* path, const char* interface, const char* method, const std::string& text,
                           ErrorGuard& failure, bool& no_bus) {
    no_bus = false;
    const std::unique_ptr<DBusConnection, ConnectionClose> bus(dbus_bus_get_private(DBUS_BUS_SESSION, &failure.error));
    if (!bus) {
        no_bus = true;
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    const std::unique_ptr<DBusMessage, MessageUnref> call(
        dbus_message_new_method_call(KEY_RELAY_SERVICE, path, interface, method));
    const char* argument = text.c_str();
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) {
        dbus_set_error_const(&failure.error, NOT_SENDABLE_ERROR, "not UTF-8");
        dbus_connection_close(bus.get());
        return nullptr;
    }
    dbus_message_set_auto_start(call.get(), FALSE);
    Reply reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), REPLY_TIMEOUT_MS, &failure.error));
    dbus_connection_close(bus.get());
    return reply;
}

bool no_program(const ErrorGuard& failure) {
    return failure.is(DBUS_ERROR_SERVICE_UNKNOWN) || failure.is(DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

int send_key_to_running_program(const std::string& key_text) {
    if (is_x11_session()) {
        // Nothing listens on the bus there: the keys reach the program without a desktop shortcut.
        std::cerr << "quarnello-neon: on X11, Quarnello NEON hears its start and stop keys itself while it runs; "
                     "press the key \""
                  << key_text
                  << "\" itself. --key is for Wayland desktops, whose shortcuts hand a key to the program.\n";
        return 1;
    }
    ErrorGuard failure;
    bool no_bus = false;
    const Reply reply =
        call_running_program(KEY_RELAY_PATH, KEY_RELAY_INTERFACE, KEY_RELAY_METHOD, key_text, failure, no_bus);
    if (reply) return 0;
    if (no_bus) {
        std::cerr << "quarnello-neon: no session D-Bus to reach the running Quarnello NEON"
                  << (failure.error.message != nullptr ? std::string(": ") + failure.error.message : "") << ".\n";
    } else if (failure.is(NOT_SENDABLE_ERROR)) {
        std::cerr << "quarnello-neon: the key \"" << key_text << "\" cannot be sent (not UTF-8?).\n";
    } else if (no_program(failure)) {
        std::cerr << "quarnello-neon: Quarnello NEON is not running; start it first, then the key \"" << key_text
                  << "\" can start or stop it.\n";
    } else if (failure.is(KEY_RELAY_NO_INPUT_ERROR)) {
        std::cerr << "quarnello-neon: Quarnello NEON is running, but nothing can run: "
                  << (failure.error.message != nullptr ? failure.error.message : "") << '\n';
    } else {
        std::cerr << "quarnello-neon: the running Quarnello NEON did not take the key \"" << key_text
                  << "\": " << (failure.error.message != nullptr ? failure.error.message : "no answer") << '\n';
    }
    return 1;
}

ShowAnswer ask_running_program_to_show_window(const std::string& token) {
    ErrorGuard failure;
    bool no_bus = false;
    const Reply reply =
        call_running_program(WINDOW_RELAY_PATH, WINDOW_RELAY_INTERFACE, WINDOW_RELAY_METHOD, token, failure, no_bus);
    if (no_bus) return ShowAnswer::no_bus;
    if (!reply) {
        // The running copy takes the name before its window exists, and offers this call once it is shown.
        return no_program(failure) || failure.is(DBUS_ERROR_UNKNOWN_OBJECT) || failure.is(DBUS_ERROR_UNKNOWN_METHOD)
                   ? ShowAnswer::not_ready
                   : ShowAnswer::not_shown;
    }
    dbus_bool_t shown = FALSE;
    ErrorGuard wrong;
    if (!dbus_message_get_args(reply.get(), &wrong.error, DBUS_TYPE_BOOLEAN, &shown, DBUS_TYPE_INVALID)) {
        return ShowAnswer::not_shown;
    }
    return shown != FALSE ? ShowAnswer::shown : ShowAnswer::not_shown;
}

}  // namespace qn
