/*
 * Turns key texts that arrive over the session bus into key events for the listener's callback.
 * Starting wraps that callback, if a log and a keycode lookup were given, so that the
 * synthesizer's own keys are dropped, then puts a receiver object and the service name on the bus.
 * Each Press call then runs the callback before it is answered. Stopping takes both off the bus
 * again.
 */
#include "platform/wayland/dbus_key_relay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "platform/wayland/dbus_key_receiver.h"
#include "platform/wayland/key_command.h"

namespace qn {

void DBusKeyReceiver::Press(const QString& key_text) {
    const std::string text = key_text.toLower().toStdString();
    GlobalKeyEvent event;
    // One character keeps its case, so "A" stays "A"; a longer text is looked up in lower case,
    // "F6" as "f6".
    if (utf8_length(key_text.toStdString()) == 1) {
        event.kind = GlobalKeyEvent::Kind::character;
        event.character = key_text.toStdString();
    } else if (const KeyName* key = find_key_by_name(text)) {
        event.kind = GlobalKeyEvent::Kind::special;
        event.name = std::string(key->name);
    } else {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Unknown key \"%1\".").arg(key_text));
        return;
    }
    if (callback_) callback_(event);
    // The callback has already run, so the window knows of the key even though its sender gets an
    // error.
    if (!no_input_.empty()) {
        sendErrorReply(QString::fromLatin1(KEY_RELAY_NO_INPUT_ERROR), QString::fromStdString(no_input_));
    }
}

DBusKeyListener::DBusKeyListener(std::shared_ptr<OwnInputLog> own_input, KeycodeOf keycode_of)
    : own_input_(std::move(own_input)), keycode_of_(std::move(keycode_of)) {}

std::unique_ptr<DBusKeyListener> DBusKeyListener::answering_no_input(std::string reason) {
    auto listener = std::make_unique<DBusKeyListener>();
    listener->no_input_ = std::move(reason);
    return listener;
}

DBusKeyListener::~DBusKeyListener() { stop_listening(); }

// The session bus ends only with the session itself, so there is no loss to report.
void DBusKeyListener::start_listening(Callback callback, LostCallback /*on_lost*/) {
    if (receiver_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw PlatformError(
            "There is no session D-Bus, so the desktop's shortcuts cannot hand the start and stop keys to "
            "Quarnello NEON. START and STOPP in the window work.");
    }
    if (own_input_ && keycode_of_) {
        // Only presses come over the bus, so only press records are taken.
        callback = [own_input = own_input_, keycode_of = keycode_of_,
                    heard = std::move(callback)](const GlobalKeyEvent& event) {
            // A text without a keycode cannot be looked up in the log, so it counts as a person's
            // key and is passed on.
            const auto keycode =
                keycode_of(event.kind == GlobalKeyEvent::Kind::character ? event.character : event.name);
            if (keycode && own_input->take(OwnInputLog::Reader::listener, OwnInputLog::Kind::key, *keycode, true)) {
                return;
            }
            heard(event);
        };
    }
    auto receiver = std::make_unique<DBusKeyReceiver>(std::move(callback), no_input_);
    if (!bus.registerObject(QString::fromLatin1(KEY_RELAY_PATH), receiver.get(),
                            QDBusConnection::ExportScriptableSlots)) {
        throw PlatformError("The start and stop keys could not be offered on the session D-Bus.");
    }
    // The name comes after the object, so whoever finds the name finds the object too. If the name
    // is taken, the object must leave the bus, as the receiver dies with the throw.
    if (!bus.registerService(QString::fromLatin1(KEY_RELAY_SERVICE))) {
        bus.unregisterObject(QString::fromLatin1(KEY_RELAY_PATH));
        throw PlatformError(
            "Another Quarnello NEON is running and receives the desktop's shortcut keys; this one hears none.");
    }
    // Set only once both registrations hold, so a failed start can be tried again and leaves
    // nothing for stop_listening to undo.
    receiver_ = std::move(receiver);
}

void DBusKeyListener::stop_listening() {
    // Makes a second stop harmless, such as the destructor's after an explicit one.
    if (!receiver_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(KEY_RELAY_SERVICE));
    bus.unregisterObject(QString::fromLatin1(KEY_RELAY_PATH));
    receiver_.reset();
}

}  // namespace qn
