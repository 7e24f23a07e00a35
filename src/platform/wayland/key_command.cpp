#include "platform/wayland/key_command.h"

#include <dbus/dbus.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "platform/wayland/key_relay_names.h"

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

}  // namespace

int send_key_to_running_program(const std::string& key_text) {
    ErrorGuard failure;
    // A private connection, so libdbus leaves the process's exit alone.
    const std::unique_ptr<DBusConnection, ConnectionClose> bus(dbus_bus_get_private(DBUS_BUS_SESSION, &failure.error));
    if (!bus) {
        std::cerr << "quarnello-neon: no session D-Bus to reach the running Quarnello NEON"
                  << (failure.error.message != nullptr ? std::string(": ") + failure.error.message : "") << ".\n";
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    const std::unique_ptr<DBusMessage, MessageUnref> call(
        dbus_message_new_method_call(KEY_RELAY_SERVICE, KEY_RELAY_PATH, KEY_RELAY_INTERFACE, KEY_RELAY_METHOD));
    const char* text = key_text.c_str();
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
        std::cerr << "quarnello-neon: the key \"" << key_text << "\" cannot be sent (not UTF-8?).\n";
        dbus_connection_close(bus.get());
        return 1;
    }
    // Nothing starts the program for a key: only a running one takes it.
    dbus_message_set_auto_start(call.get(), FALSE);
    const std::unique_ptr<DBusMessage, MessageUnref> reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), REPLY_TIMEOUT_MS, &failure.error));
    dbus_connection_close(bus.get());
    if (reply) return 0;
    if (failure.is(DBUS_ERROR_SERVICE_UNKNOWN) || failure.is(DBUS_ERROR_NAME_HAS_NO_OWNER)) {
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

}  // namespace qn
